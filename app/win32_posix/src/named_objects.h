/* Named objects with the lifetime Windows gives them: a name lives while a
 * handle to its object is open in some process, and a holder that dies has
 * closed its handles.
 *
 * Each name is one entry, a file of the user's own, in its namespace
 * directory (namespace_dirs.h), holding a record of the object
 * (named_records.h). Every handle holds a read lock on one byte of the
 * entry through a description of its own; nobody else can open the entry,
 * so only holders of the object can make it look alive. Whoever gets the
 * write lock on that byte knows that nobody holds the object: only then is
 * an entry made anew or removed. An entry is made in place under that
 * write lock, which becomes the maker's read lock once it is whole, or,
 * for an object over a file whose record alone makes it, under the read
 * lock by whichever holder writes the record first; so there is no lock
 * of the namespace and nothing waits on another user. */
#ifndef W32P_NAMED_OBJECTS_H
#define W32P_NAMED_OBJECTS_H

#include <stdint.h>
#include <sys/stat.h>

#include <windows.h>

#include "name_encoding.h"
#include "named_format/layout.h"
#include "namespace_dirs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct w32p_named_hold;

/* What a new object is to be. file_fd is the caller's description of the
 * file for an object over it (readable, and writable when protect is
 * PAGE_READWRITE; a new object grows the file to size), with file_st its
 * status read just now and file_path the path it was opened by; -1 and
 * NULL for page-file memory. Without create only a live object is taken. */
struct w32p_named_request {
    const struct w32p_name* name;
    DWORD protect;
    uint64_t size;
    int file_fd;
    const struct stat* file_st;
    const char* file_path;
    BOOL create;
};

/* The object of a name. fd is what views map. It belongs to the hold and
 * is closed with it, unless shares_file tells that it is the request's
 * file_fd itself, which the caller then keeps open as long as the object.
 * protect is the lesser of what was asked and what the object was made
 * with. */
struct w32p_named_object {
    struct w32p_named_hold* hold;
    int fd;
    BOOL shares_file;
    uint64_t size;
    DWORD protect;
    BOOL existed;
};

/* The live object of the name, or a new one as asked when nobody holds
 * one: 0, or a Windows code (with a noted text where the code alone does
 * not tell what happened); ERROR_FILE_NOT_FOUND without create and
 * object. */
DWORD w32p_named_open(const struct w32p_named_request* request, struct w32p_named_object* object);

/* Ends the hold; the last one in every process ends the name. */
void w32p_named_release(struct w32p_named_hold* hold);

#ifdef __cplusplus
}
#endif

#endif
