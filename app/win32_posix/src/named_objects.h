/* Named objects with the lifetime Windows gives them: a name lives while a
 * handle to its object is open in some process, and a holder that dies has
 * closed its handles.
 *
 * Each namespace is a directory /dev/shm/mm_map-<uid>/<local|global>/ with
 * one entry per name: the object's memory file for page-file objects, a
 * symbolic link to the file for file-backed ones. Every handle holds a read
 * lock on the object through a description of its own; every create, open
 * and last close runs under the namespace lock (an exclusive flock on the
 * directory's ".lock" together with a process mutex). A name whose object
 * no description holds any more was left by holders that died: it is
 * removed when it is next created or opened, and by a sweep of the
 * namespace when a process first uses it. */
#ifndef W32P_NAMED_OBJECTS_H
#define W32P_NAMED_OBJECTS_H

#include <windows.h>

#include "name_encoding.h"

#ifdef __cplusplus
extern "C" {
#endif

struct w32p_named_hold;

/* Makes the entry file of a new object in dir_fd and returns a description
 * to hold it by (*holder_fd) and one to map (*map_fd); 0 or a Windows
 * code, with nothing left behind on failure. */
typedef DWORD (*w32p_named_create_fn)(int dir_fd, const char* file, void* context,
                                      int* holder_fd, int* map_fd);

/* The object of the name, or a new one made by create when there is none
 * (or only one left by dead holders). On success: 0, the handle's hold on
 * the name, a description of the object to map opened with map_flags
 * (O_RDONLY or O_RDWR) when it existed, whether it existed, and then its
 * size (see w32p_named_set_link_size). */
DWORD w32p_named_acquire(const struct w32p_name* name, int map_flags, w32p_named_create_fn create,
                         void* context, struct w32p_named_hold** hold, int* map_fd, BOOL* existed,
                         uint64_t* existing_size);

/* An object over a file may be smaller than the file; the link that is its
 * entry keeps that size as its modification time, which nothing else reads.
 * Called by create functions on the link they made. */
DWORD w32p_named_set_link_size(int dir_fd, const char* file, uint64_t size);

/* Ends the hold; the last one in every process removes the name. */
void w32p_named_release(struct w32p_named_hold* hold);

/* Where the namespace directories go instead of /dev/shm/mm_map-<uid>;
 * for tests, before any named object is used. */
void w32p_named_use_root(const char* path);

#ifdef __cplusplus
}
#endif

#endif
