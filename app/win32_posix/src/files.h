/* File objects: what CreateFileA opens. */
#ifndef W32P_FILES_H
#define W32P_FILES_H

#include <stdatomic.h>
#include <sys/stat.h>

#include <windows.h>

#include "handle_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The description fd carries the opener's share claims. Mappings and views
 * of the file map fd itself and keep the object (and so fd) by reference;
 * the claims end at CloseHandle of the file handle all the same. */
struct w32p_file {
    struct w32p_object object;
    int fd;
    BOOL reads;
    BOOL writes;
    unsigned long made_at_open;    /* forks made by this process, when opened */
    unsigned long entered_at_open; /* forks this process came from, when opened */
    struct stat opened;            /* what fstat said when the file was opened */
    atomic_bool opened_current;    /* and nothing has changed that since */
    char path[];                   /* as the opener gave it */
};

/* The file's status as fstat gives it: 0 or a Windows code. */
DWORD w32p_file_stat(struct w32p_file* file, struct stat* st);

/* Its size alone, read in place while the status of the open holds. */
DWORD w32p_file_size(struct w32p_file* file, uint64_t* size);

/* Grows the file of fd from size to new_size bytes, with their blocks: 0,
 * or a Windows code (ERROR_DISK_FULL, with a noted text, when the file
 * system has no room; the file then keeps its size). */
DWORD w32p_file_grow(int fd, uint64_t size, uint64_t new_size);

/* After this handle may have changed the file (its size, or its data
 * through a writable mapping): the next status is read afresh. */
void w32p_file_changed(struct w32p_file* file);

/* After each fork (fork_guard.h): in the parent, one fork more made; in
 * the child, one fork more that it came from. */
void w32p_file_count_fork_made(void);
void w32p_file_count_fork_entered(void);

#ifdef __cplusplus
}
#endif

#endif
