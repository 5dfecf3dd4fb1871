// The least a fresh open through the layer's share modes needs of the
// kernel: a writer first asks whether anything is at the path, so that it
// knows whether the file was there, and makes it with O_EXCL where nothing
// is (with O_CREAT in every open that may find one); an opener that shares
// nothing claims the file, and looks for every other opener, with one
// exclusive flock. Shared by the benchmarks that set a floor beside what
// they measure.
#ifndef BENCH_FRESH_OPEN_FLOOR_H
#define BENCH_FRESH_OPEN_FLOOR_H

#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The file opened without sharing and claimed as the layer would: its
// descriptor, or -1.
inline int fresh_open_floor(const std::string& path, bool writes)
{
    const int flags = (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = -1;
    if (!writes) {
        fd = open(path.c_str(), flags);
    } else if (faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0 ||
               (fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666)) < 0) {
        fd = open(path.c_str(), flags | O_CREAT, 0666);
    }
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The status of a descriptor asked as the layer asks it: through the
// descriptor's own call where the kernel's status has the C library's
// layout, which skips the empty path that the C library's fstat passes.
inline int floor_fstat(int fd, struct stat* st)
{
#if defined(__x86_64__) && !defined(__ILP32__) && defined(SYS_fstat)
    return static_cast<int>(syscall(SYS_fstat, fd, st));
#else
    return fstat(fd, st);
#endif
}

#endif
