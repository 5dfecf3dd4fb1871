/* Every system call of the layer that can fail goes through these thin
 * forwarders, so that failures can be found and injected at one place. Each
 * returns what the call returns and leaves errno as the call left it;
 * interrupted calls are restarted here so that callers never see EINTR. */
#ifndef W32P_SYS_CALLS_H
#define W32P_SYS_CALLS_H

#include <dirent.h>
#include <fcntl.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

int w32p_sys_open(const char* path, int flags, mode_t mode);
int w32p_sys_openat(int dir_fd, const char* name, int flags, mode_t mode);
int w32p_sys_close(int fd);
int w32p_sys_dup3(int fd, int target);
int w32p_sys_fstat(int fd, struct stat* st);
/* The file-system user id of the process. */
uid_t w32p_sys_fsuid(void);
int w32p_sys_stat(const char* path, struct stat* st);
int w32p_sys_ftruncate(int fd, off_t size);
int w32p_sys_fallocate(int fd, off_t offset, off_t length);
ssize_t w32p_sys_pread(int fd, void* buffer, size_t size, off_t offset);
ssize_t w32p_sys_pwrite(int fd, const void* buffer, size_t size, off_t offset);
int w32p_sys_fchmod(int fd, mode_t mode);
int w32p_sys_fsetxattr(int fd, const char* name, const void* value, size_t size);
int w32p_sys_chmod(const char* path, mode_t mode);
int w32p_sys_lock(int fd, int command, struct flock* lock);
int w32p_sys_flock(int fd, int operation);
void* w32p_sys_mmap(size_t length, int protection, int fd, off_t offset);
int w32p_sys_munmap(void* address, size_t length);
int w32p_sys_memfd(const char* name);
int w32p_sys_mkdirat(int dir_fd, const char* name, mode_t mode);
int w32p_sys_unlinkat(int dir_fd, const char* name);
int w32p_sys_fstatat(int dir_fd, const char* name, struct stat* st, int flags);
ssize_t w32p_sys_readlink(const char* path, char* buffer, size_t size);
char* w32p_sys_getcwd(char* buffer, size_t size);
DIR* w32p_sys_opendirat(int dir_fd);

#ifdef __cplusplus
}
#endif

#endif
