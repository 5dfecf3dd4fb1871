#include "sys_calls.h"

#include <errno.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <string.h>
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

static int sys_open(const char* path, int flags, mode_t mode)
{
    W32P_RESTART(open(path, flags, mode));
}

static int sys_openat(int dir_fd, const char* name, int flags, mode_t mode)
{
    W32P_RESTART(openat(dir_fd, name, flags, mode));
}

/* setfsuid with an id that is none changes nothing and answers the id in
 * force: the one the kernel holds a file's owner against. */
static uid_t sys_fsuid(void)
{
    return (uid_t)setfsuid((uid_t)-1);
}

/* Not restarted: on Linux the descriptor is gone even when close reports
 * EINTR, and a second close could hit a descriptor another thread opened. */
static int sys_close(int fd)
{
    return close(fd);
}

/* Onto target, closing what target was; both stay close-on-exec. */
static int sys_dup3(int fd, int target)
{
    W32P_RESTART(dup3(fd, target, O_CLOEXEC));
}

/* The C library asks newfstatat with an empty path, which the kernel
 * copies in and looks up before it finds the descriptor. Where the
 * kernel's status has the C library's layout, the descriptor's own call is
 * made instead. */
static int sys_fstat(int fd, struct stat* st)
{
#if defined(__x86_64__) && !defined(__ILP32__) && defined(SYS_fstat)
    return (int)syscall(SYS_fstat, fd, st);
#else
    return fstat(fd, st);
#endif
}

static int sys_stat(const char* path, struct stat* st)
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

static int sys_ftruncate(int fd, off_t size)
{
    if (past_file_limit(size))
        return -1;
    W32P_RESTART(ftruncate(fd, size));
}

static int sys_fallocate(int fd, off_t offset, off_t length)
{
    if (past_file_limit(offset + length))
        return -1;
    W32P_RESTART(fallocate(fd, 0, offset, length));
}

static ssize_t sys_pread(int fd, void* buffer, size_t size, off_t offset)
{
    ssize_t result;
    do {
        result = pread(fd, buffer, size, offset);
    } while (result == -1 && errno == EINTR);
    return result;
}

static ssize_t sys_pwrite(int fd, const void* buffer, size_t size, off_t offset)
{
    if (past_file_limit(offset + (off_t)size))
        return -1;
    ssize_t result;
    do {
        result = pwrite(fd, buffer, size, offset);
    } while (result == -1 && errno == EINTR);
    return result;
}

static int sys_fchmod(int fd, mode_t mode)
{
    return fchmod(fd, mode);
}

static int sys_fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    W32P_RESTART(fsetxattr(fd, name, value, size, flags));
}

static int sys_chmod(const char* path, mode_t mode)
{
    return chmod(path, mode);
}

static int sys_lock(int fd, int command, struct flock* lock)
{
    W32P_RESTART(fcntl(fd, command, lock));
}

static int sys_flock(int fd, int operation)
{
    W32P_RESTART(flock(fd, operation));
}

static void* sys_mmap(size_t length, int protection, int fd, off_t offset)
{
    return mmap(NULL, length, protection, MAP_SHARED, fd, offset);
}

static int sys_munmap(void* address, size_t length)
{
    return munmap(address, length);
}

static int sys_memfd(const char* name)
{
    return memfd_create(name, MFD_CLOEXEC);
}

static int sys_mkdirat(int dir_fd, const char* name, mode_t mode)
{
    return mkdirat(dir_fd, name, mode);
}

static int sys_unlinkat(int dir_fd, const char* name)
{
    return unlinkat(dir_fd, name, 0);
}

static int sys_fstatat(int dir_fd, const char* name, struct stat* st, int flags)
{
    return fstatat(dir_fd, name, st, flags);
}

static ssize_t sys_readlink(const char* path, char* buffer, size_t size)
{
    return readlink(path, buffer, size);
}

static char* sys_getcwd(char* buffer, size_t size)
{
    return getcwd(buffer, size);
}

/* A directory stream of its own descriptor, so that closing the stream
 * leaves dir_fd open. */
static DIR* sys_opendirat(int dir_fd)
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

enum {
#define W32P_SYSTEM_INDEX(name, type, parameters, arguments, failure) W32P_CALL_##name,
#define W32P_KERNEL_INDEX(name, type, parameters, arguments) W32P_CALL_##name,
    W32P_SYSTEM_CALLS(W32P_SYSTEM_INDEX) W32P_KERNEL_CALLS(W32P_KERNEL_INDEX)
#undef W32P_SYSTEM_INDEX
#undef W32P_KERNEL_INDEX
        W32P_CALL_COUNT
};

struct call_row {
    const char* name;
    w32p_call_function current;
    w32p_call_function own;
};

/* Read with a relaxed load at every call: a plain load on the machines the
 * layer runs on, and no data race when a test swaps a row. */
static struct call_row calls[W32P_CALL_COUNT] = {
#define W32P_SYSTEM_ROW(name, type, parameters, arguments, failure)                                \
    {#name, (w32p_call_function)sys_##name, (w32p_call_function)sys_##name},
#define W32P_KERNEL_ROW(name, type, parameters, arguments)                                         \
    {#name, (w32p_call_function)w32p_own_##name, (w32p_call_function)w32p_own_##name},
    W32P_SYSTEM_CALLS(W32P_SYSTEM_ROW) W32P_KERNEL_CALLS(W32P_KERNEL_ROW)
#undef W32P_SYSTEM_ROW
#undef W32P_KERNEL_ROW
};

#define W32P_CURRENT(name, type, parameters)                                                       \
    ((type(*) parameters)__atomic_load_n(&calls[W32P_CALL_##name].current, __ATOMIC_RELAXED))

#define W32P_SYSTEM_FORWARDER(name, type, parameters, arguments, failure)                          \
    type w32p_sys_##name parameters                                                                \
    {                                                                                              \
        return W32P_CURRENT(name, type, parameters) arguments;                                     \
    }
W32P_SYSTEM_CALLS(W32P_SYSTEM_FORWARDER)
#undef W32P_SYSTEM_FORWARDER

#define W32P_KERNEL_FORWARDER(name, type, parameters, arguments)                                   \
    type WINAPI name parameters                                                                    \
    {                                                                                              \
        return W32P_CURRENT(name, type, parameters) arguments;                                     \
    }
W32P_KERNEL_CALLS(W32P_KERNEL_FORWARDER)
#undef W32P_KERNEL_FORWARDER

static struct call_row* row_named(const char* name)
{
    for (size_t i = 0; i < W32P_CALL_COUNT; i++) {
        if (strcmp(calls[i].name, name) == 0)
            return &calls[i];
    }
    return NULL;
}

w32p_call_function w32p_get_call(const char* name)
{
    struct call_row* row = row_named(name);
    return row != NULL ? __atomic_load_n(&row->current, __ATOMIC_RELAXED) : NULL;
}

BOOL w32p_set_call(const char* name, w32p_call_function function)
{
    struct call_row* row = row_named(name);
    if (row == NULL)
        return FALSE;
    __atomic_store_n(&row->current, function != NULL ? function : row->own, __ATOMIC_RELAXED);
    return TRUE;
}
