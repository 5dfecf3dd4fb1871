#include "named_object_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include "last_error.h"
#include "sys_calls.h"

/* The recorded path ends in a symbolic link (the maker opened the file
 * through it): whatever it leads to is looked at without being opened
 * (O_PATH), so that no device or FIFO is ever opened, and only the
 * object's file is opened again, through its descriptor. -1 with errno
 * ELOOP for anything else. */
static int open_through_link(const struct nf_record* record, int flags)
{
    int path_fd = w32p_sys_open(record->path, O_PATH | O_CLOEXEC, 0);
    if (path_fd < 0)
        return -1;
    struct stat st;
    int fd = -1;
    if (w32p_sys_fstat(path_fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (uint64_t)st.st_dev == record->device && (uint64_t)st.st_ino == record->inode) {
        char proc_path[32];
        snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", path_fd);
        fd = w32p_sys_open(proc_path, flags, 0);
    }
    w32p_sys_close(path_fd);
    if (fd < 0)
        errno = ELOOP;
    return fd;
}

int w32p_named_object_file(struct w32p_attempt* a, const struct nf_record* record, DWORD protect)
{
    const struct stat* request_st = a->request->file_st;
    if (a->file_fd >= 0 && (uint64_t)request_st->st_dev == record->device &&
        (uint64_t)request_st->st_ino == record->inode) {
        return w32p_attempt_share_request_file(a);
    }
    int flags = (protect == PAGE_READWRITE ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = w32p_sys_open(record->path, flags | O_NOFOLLOW, 0);
    if (fd < 0 && errno == ELOOP)
        fd = open_through_link(record, flags);
    if (fd < 0 && errno != ENOENT && errno != ELOOP) {
        a->code = w32p_error_from_errno(errno);
        return -1;
    }
    struct stat st;
    if (fd >= 0 && w32p_sys_fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (uint64_t)st.st_dev == record->device && (uint64_t)st.st_ino == record->inode) {
        return fd;
    }
    if (fd >= 0)
        w32p_sys_close(fd);
    w32p_error_note(ERROR_FILE_INVALID,
                    "the named object is a mapping of the file that was at %s, which has been "
                    "deleted or replaced since, so that its memory cannot be reached by name",
                    record->path);
    a->code = ERROR_FILE_INVALID;
    return -1;
}
