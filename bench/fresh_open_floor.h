// The least a fresh open through the layer's share modes needs of the
// kernel: a writer opens the file as it is, where it is there, and asks its
// file-system id, against which the owner of a file opened without O_CREAT
// is held; where nothing is, it makes the file with O_EXCL (then O_CREAT, had
// one been made meanwhile). An opener that shares nothing claims the file,
// and looks for every other opener, with one exclusive flock. Shared by the
// benchmarks that set a floor beside what they measure.
#ifndef BENCH_FRESH_OPEN_FLOOR_H
#define BENCH_FRESH_OPEN_FLOOR_H

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The file opened without sharing and claimed as the layer would: its
// descriptor, or -1.
inline int fresh_open_floor(const std::string& path, bool writes)
{
    const int flags = (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = open(path.c_str(), flags);
    if (writes && fd < 0 && errno == ENOENT) {
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST)
            fd = open(path.c_str(), flags | O_CREAT, 0666);
    } else if (writes && fd >= 0) {
        (void)setfsuid(static_cast<uid_t>(-1));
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
