/* Every system call of the layer that can fail goes through a forwarder
 * w32p_sys_<name>, and so does each kernel call of the core that a test
 * makes fail. Each forwarder calls the current function of its row in one
 * table, kept under the call's name: a test swaps one by name at run time
 * (w32p_set_call), so that no build or link of the layer serves tests.
 * The forwarders of system calls return what the call returns and leave
 * errno as the call left it; interrupted calls are restarted so that
 * callers never see EINTR. */
#ifndef W32P_SYS_CALLS_H
#define W32P_SYS_CALLS_H

#include <windows.h>

#include <dirent.h>
#include <fcntl.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A row: X(name, type, parameters, arguments, the value of a failure). The
 * forwarder is w32p_sys_<name>, its own function sys_<name> (sys_calls.c).
 * fsuid is the file-system user id of the process. */
/* clang-format off */
#define W32P_SYSTEM_CALLS(X)                                                                       \
    X(open, int, (const char* path, int flags, mode_t mode), (path, flags, mode), -1)              \
    X(openat, int, (int dir_fd, const char* name, int flags, mode_t mode),                         \
      (dir_fd, name, flags, mode), -1)                                                             \
    X(close, int, (int fd), (fd), -1)                                                              \
    X(dup3, int, (int fd, int target), (fd, target), -1)                                           \
    X(fstat, int, (int fd, struct stat* st), (fd, st), -1)                                         \
    X(fsuid, uid_t, (void), (), (uid_t)-1)                                                         \
    X(stat, int, (const char* path, struct stat* st), (path, st), -1)                              \
    X(ftruncate, int, (int fd, off_t size), (fd, size), -1)                                        \
    X(fallocate, int, (int fd, off_t offset, off_t length), (fd, offset, length), -1)              \
    X(pread, ssize_t, (int fd, void* buffer, size_t size, off_t offset),                           \
      (fd, buffer, size, offset), -1)                                                              \
    X(pwrite, ssize_t, (int fd, const void* buffer, size_t size, off_t offset),                    \
      (fd, buffer, size, offset), -1)                                                              \
    X(fchmod, int, (int fd, mode_t mode), (fd, mode), -1)                                          \
    X(fsetxattr, int, (int fd, const char* name, const void* value, size_t size, int flags),       \
      (fd, name, value, size, flags), -1)                                                          \
    X(chmod, int, (const char* path, mode_t mode), (path, mode), -1)                               \
    X(lock, int, (int fd, int command, struct flock* lock), (fd, command, lock), -1)               \
    X(flock, int, (int fd, int operation), (fd, operation), -1)                                    \
    X(mmap, void*, (size_t length, int protection, int fd, off_t offset),                          \
      (length, protection, fd, offset), MAP_FAILED)                                                \
    X(munmap, int, (void* address, size_t length), (address, length), -1)                          \
    X(memfd, int, (const char* name), (name), -1)                                                  \
    X(mkdirat, int, (int dir_fd, const char* name, mode_t mode), (dir_fd, name, mode), -1)         \
    X(unlinkat, int, (int dir_fd, const char* name), (dir_fd, name), -1)                           \
    X(fstatat, int, (int dir_fd, const char* name, struct stat* st, int flags),                    \
      (dir_fd, name, st, flags), -1)                                                               \
    X(readlink, ssize_t, (const char* path, char* buffer, size_t size), (path, buffer, size), -1)  \
    X(getcwd, char*, (char* buffer, size_t size), (buffer, size), NULL)                            \
    X(opendirat, DIR*, (int dir_fd), (dir_fd), NULL)

/* The kernel calls of the core that tests make fail, in the same shape but
 * for the failure, which the test's replacement knows: the forwarder is the
 * call itself, its own function w32p_own_<name> in the file of its concept.
 * On Windows a test swaps them in the import tables instead. */
#define W32P_KERNEL_CALLS(X)                                                                       \
    X(CreateFileA, HANDLE,                                                                         \
      (LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,     \
       DWORD flags, HANDLE template_file),                                                         \
      (name, access, share, security, creation, flags, template_file))                             \
    X(GetFileInformationByHandle, BOOL, (HANDLE file, LPBY_HANDLE_FILE_INFORMATION info),         \
      (file, info))                                                                                \
    X(CreateFileMappingA, HANDLE,                                                                  \
      (HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD size_high,               \
       DWORD size_low, LPCSTR name),                                                               \
      (file, security, protect, size_high, size_low, name))                                        \
    X(MapViewOfFile, LPVOID,                                                                       \
      (HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes),          \
      (mapping, access, offset_high, offset_low, bytes))                                           \
    X(VirtualQuery, SIZE_T, (LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length),     \
      (address, info, length))                                                                     \
    X(FormatMessageA, DWORD,                                                                       \
      (DWORD flags, LPCVOID source, DWORD message_id, DWORD language, LPSTR buffer, DWORD size,    \
       va_list* arguments),                                                                        \
      (flags, source, message_id, language, buffer, size, arguments))
/* clang-format on */

#define W32P_DECLARE_SYSTEM_CALL(name, type, parameters, arguments, failure)                       \
    type w32p_sys_##name parameters;
W32P_SYSTEM_CALLS(W32P_DECLARE_SYSTEM_CALL)
#undef W32P_DECLARE_SYSTEM_CALL

#define W32P_DECLARE_KERNEL_CALL(name, type, parameters, arguments)                                \
    type WINAPI w32p_own_##name parameters;
W32P_KERNEL_CALLS(W32P_DECLARE_KERNEL_CALL)
#undef W32P_DECLARE_KERNEL_CALL

/* A function of any row, cast to and from its own type by whoever calls it. */
typedef void (*w32p_call_function)(void);

/* The function the call of that name runs now: a system call by its name
 * ("open"), a kernel call by its own ("CreateFileA"); NULL for no such
 * call. */
w32p_call_function w32p_get_call(const char* name);

/* Makes the call of that name run function from now on, or its own again
 * for NULL; FALSE for no such call. For tests: a call made while the row
 * changes runs the old function or the new one. */
BOOL w32p_set_call(const char* name, w32p_call_function function);

#ifdef __cplusplus
}
#endif

#endif
