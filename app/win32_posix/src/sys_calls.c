#include "sys_calls.h"

#include <errno.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "last_error.h"

#define W32P_RESTART(call)                                                                         \
    do {                                                                                           \
        int result_;                                                                               \
        do {                                                                                       \
            result_ = (call);                                                                      \
        } while (result_ == -1 && errno == EINTR);                                                 \
        return result_;                                                                            \
    } while (0)

int w32p_sys_open(const char* path, int flags, mode_t mode)
{
    W32P_RESTART(open(path, flags, mode));
}

int w32p_sys_openat(int dir_fd, const char* name, int flags, mode_t mode)
{
    W32P_RESTART(openat(dir_fd, name, flags, mode));
}

/* setfsuid with an id that is none changes nothing and answers the id in
 * force: the one the kernel holds a file's owner against. */
uid_t w32p_sys_fsuid(void)
{
    return (uid_t)setfsuid((uid_t)-1);
}

/* Not restarted: on Linux the descriptor is gone even when close reports
 * EINTR, and a second close could hit a descriptor another thread opened. */
int w32p_sys_close(int fd)
{
    return close(fd);
}

/* Onto target, closing what target was; both stay close-on-exec. */
int w32p_sys_dup3(int fd, int target)
{
    W32P_RESTART(dup3(fd, target, O_CLOEXEC));
}

/* The C library asks newfstatat with an empty path, which the kernel
 * copies in and looks up before it finds the descriptor: about a fifth
 * more than the descriptor's own call, measured. Where the kernel's
 * status has the C library's layout, that call is made instead. */
int w32p_sys_fstat(int fd, struct stat* st)
{
#if defined(__x86_64__) && !defined(__ILP32__) && defined(SYS_fstat)
    return (int)syscall(SYS_fstat, fd, st);
#else
    return fstat(fd, st);
#endif
}

int w32p_sys_stat(const char* path, struct stat* st)
{
    return stat(path, st);
}

/* A file grown past the process's file size limit (ulimit -f) raises
 * SIGXFSZ, which kills the process unless the program handles it: such a
 * growth fails here with EFBIG instead, as the call itself fails where the
 * signal is ignored, and with a text that names the limit. */
static int past_file_limit(off_t end)
{
    struct rlimit limit;
    if (end <= 0 || getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        (rlim_t)end <= limit.rlim_cur) {
        return 0;
    }
    w32p_error_note(ERROR_FILE_TOO_LARGE,
                    "the file size limit of this process (ulimit -f) is %llu bytes, and the file "
                    "would need %llu",
                    (unsigned long long)limit.rlim_cur, (unsigned long long)end);
    errno = EFBIG;
    return 1;
}

int w32p_sys_ftruncate(int fd, off_t size)
{
    if (past_file_limit(size))
        return -1;
    W32P_RESTART(ftruncate(fd, size));
}

int w32p_sys_fallocate(int fd, off_t size)
{
    if (past_file_limit(size))
        return -1;
    W32P_RESTART(fallocate(fd, 0, 0, size));
}

ssize_t w32p_sys_pread(int fd, void* buffer, size_t size, off_t offset)
{
    ssize_t result;
    do {
        result = pread(fd, buffer, size, offset);
    } while (result == -1 && errno == EINTR);
    return result;
}

ssize_t w32p_sys_pwrite(int fd, const void* buffer, size_t size, off_t offset)
{
    if (past_file_limit(offset + (off_t)size))
        return -1;
    ssize_t result;
    do {
        result = pwrite(fd, buffer, size, offset);
    } while (result == -1 && errno == EINTR);
    return result;
}

int w32p_sys_fchmod(int fd, mode_t mode)
{
    return fchmod(fd, mode);
}

int w32p_sys_fsetxattr(int fd, const char* name, const void* value, size_t size)
{
    W32P_RESTART(fsetxattr(fd, name, value, size, 0));
}

int w32p_sys_chmod(const char* path, mode_t mode)
{
    return chmod(path, mode);
}

int w32p_sys_lock(int fd, int command, struct flock* lock)
{
    W32P_RESTART(fcntl(fd, command, lock));
}

int w32p_sys_flock(int fd, int operation)
{
    W32P_RESTART(flock(fd, operation));
}

void* w32p_sys_mmap(size_t length, int protection, int fd, off_t offset)
{
    return mmap(NULL, length, protection, MAP_SHARED, fd, offset);
}

int w32p_sys_munmap(void* address, size_t length)
{
    return munmap(address, length);
}

int w32p_sys_memfd(const char* name)
{
    return memfd_create(name, MFD_CLOEXEC);
}

int w32p_sys_mkdirat(int dir_fd, const char* name, mode_t mode)
{
    return mkdirat(dir_fd, name, mode);
}

int w32p_sys_unlinkat(int dir_fd, const char* name)
{
    return unlinkat(dir_fd, name, 0);
}

int w32p_sys_fstatat(int dir_fd, const char* name, struct stat* st, int flags)
{
    return fstatat(dir_fd, name, st, flags);
}

ssize_t w32p_sys_readlink(const char* path, char* buffer, size_t size)
{
    return readlink(path, buffer, size);
}

/* A directory stream of its own descriptor, so that closing the stream
 * leaves dir_fd open. */
DIR* w32p_sys_opendirat(int dir_fd)
{
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return dir;
}
