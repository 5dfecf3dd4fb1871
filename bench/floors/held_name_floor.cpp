// The least that a shared open of a file needs to hold the name of its
// mapping, beyond the direct calls, set against those calls in the same
// run. The name is an entry in a folder on tmpfs, which holds a record of
// the object, and which every holder keeps a read lock on (an open file
// description lock, a process's own across its threads); a holder ends the
// name only under the write lock, which no other holder then has. Two ways
// to make the entry:
// - made in place: made at the object's name, write-locked, written, the
//   lock turned into a read lock, then checked to be still linked. It is
//   seen before its maker locks it; this stays sound while a remover must
//   hold the write lock, and a maker that finds its entry unlinked, or its
//   first lock refused, starts again;
// - made in place as the library makes it, with every call its semantics
//   need: the share claims on the file (a shared flock, read locks on
//   marker bytes, one look for any other claim), the read lock taken first
//   and the object made by writing its record, the entry's attribute, only
//   where there is none (of several makers one alone writes it), and the
//   last holder's look that its entry still has its name before it removes
//   it.
// Both name the entry as the library names it for the file: the length of
// the name is part of what its creation and removal cost.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "named_format/names.h"
#include "cycles.h"
#include "direct_calls.h"

namespace {

// The name of the entry of the file that every cycle opens.
const char* entry_name()
{
    static char file[NF_FILE_NAME_MAX + 1];
    if (file[0] == '\0') {
        const std::string& path = sized_file(BENCH_JOIN_SIZE);
        nf_name_encode(path.c_str(), path.size(), file);
    }
    return file;
}

// The folder of the entries, on tmpfs, removed at exit.
int entry_dir()
{
    static char path[] = "/dev/shm/held_name_floor.XXXXXX";
    static const int fd = [] {
        if (mkdtemp(path) == nullptr)
            std::abort();
        std::atexit([] {
            unlinkat(entry_dir(), entry_name(), 0);
            rmdir(path);
        });
        return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }();
    return fd;
}

// What an entry records: which object, of what size, over which file.
struct entry_record {
    char magic[8];
    uint64_t size;
    uint64_t inode;
    char path[256];
};

bool write_record(int fd, const std::string& path, const struct stat& st)
{
    entry_record record = {{'h', 'e', 'l', 'd', 'n', 'a', 'm', 'e'},
                           static_cast<uint64_t>(st.st_size),
                           static_cast<uint64_t>(st.st_ino),
                           {}};
    std::snprintf(record.path, sizeof record.path, "%s", path.c_str());
    return pwrite(fd, &record, sizeof record, 0) == static_cast<ssize_t>(sizeof record);
}

// A lock on the whole entry, for this open description, refused at once
// where another holds one in conflict.
bool lock_entry(int fd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// An OFD lock of that type on length bytes from start, refused at once.
bool lock_range(int fd, int command, short type, off_t start, off_t length)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return fcntl(fd, command, &lock) == 0 && (command != F_OFD_GETLK || lock.l_type == F_UNLCK);
}

// A reader's claims that shares reading: a shared flock, read locks on
// "has read" and "denies write", and one look for any other marker.
bool claim_shared_read(int fd)
{
    const off_t markers = off_t{1} << 62;
    return flock(fd, LOCK_SH | LOCK_NB) == 0 &&
           lock_range(fd, F_OFD_SETLK, F_RDLCK, markers + 1, 2) &&
           lock_range(fd, F_OFD_GETLK, F_WRLCK, markers, 4);
}

using entry_maker = int (*)(const std::string& path, const struct stat& st);

int make_in_place(const std::string& path, const struct stat& st)
{
    int fd = openat(entry_dir(), entry_name(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat entry;
    if (!lock_entry(fd, F_WRLCK) || !write_record(fd, path, st) || !lock_entry(fd, F_RDLCK) ||
        fstat(fd, &entry) != 0 || entry.st_nlink == 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The descriptor's own status call: the C library's fstat passes an empty
// path to newfstatat, which the kernel copies in first.
int descriptor_status(int fd, struct stat* st)
{
    return static_cast<int>(syscall(SYS_fstat, fd, st));
}

// The holder byte of an entry made as the library makes it.
bool lock_holder(int fd, short type)
{
    return lock_range(fd, F_OFD_SETLK, type, off_t{1} << 62, 1);
}

int make_as_the_library(const std::string& path, const struct stat& st)
{
    int fd = openat(entry_dir(), entry_name(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    entry_record record = {{'h', 'e', 'l', 'd', 'n', 'a', 'm', 'e'},
                           static_cast<uint64_t>(st.st_size),
                           static_cast<uint64_t>(st.st_ino),
                           {}};
    size_t path_length = std::min(path.size(), sizeof record.path);
    std::memcpy(record.path, path.data(), path_length);
    struct stat entry;
    if (!lock_holder(fd, F_RDLCK) || descriptor_status(fd, &entry) != 0 || entry.st_nlink == 0 ||
        entry.st_size != 0 ||
        fsetxattr(fd, "user.held_name.record", &record, offsetof(entry_record, path) + path_length,
                  XATTR_CREATE) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The last holder's end of the name.
bool end_entry(int fd)
{
    bool ended = lock_entry(fd, F_WRLCK) && unlinkat(entry_dir(), entry_name(), 0) == 0;
    close(fd);
    return ended;
}

bool end_as_the_library(int fd)
{
    struct stat entry;
    bool ended = lock_holder(fd, F_WRLCK) && descriptor_status(fd, &entry) == 0 &&
                 entry.st_nlink > 0 && unlinkat(entry_dir(), entry_name(), 0) == 0;
    close(fd);
    return ended;
}

// The direct calls, with the name held from before the view is mapped
// until after it is unmapped.
bool held_name_cycle(const std::string& path, entry_maker make_entry)
{
    bool claims = make_entry == make_as_the_library;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool opened = claims ? claim_shared_read(fd) && descriptor_status(fd, &st) == 0
                         : fstat(fd, &st) == 0;
    int entry = opened ? make_entry(path, st) : -1;
    void* view = MAP_FAILED;
    if (entry >= 0) {
        view = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (view != MAP_FAILED)
            munmap(view, static_cast<size_t>(st.st_size));
    }
    bool ended = entry >= 0 && (claims ? end_as_the_library(entry) : end_entry(entry));
    close(fd);
    return view != MAP_FAILED && ended;
}

void held_name(benchmark::State& state, entry_maker make_entry)
{
    const std::string& path = sized_file(BENCH_JOIN_SIZE);
    run_cycles(state, [&] {
        return make_entry == nullptr ? direct_map_file(path, false, leave_untouched)
                                     : held_name_cycle(path, make_entry);
    });
}

} // namespace

BENCHMARK_CAPTURE(held_name, direct, nullptr);
BENCHMARK_CAPTURE(held_name, made_in_place, make_in_place);
BENCHMARK_CAPTURE(held_name, as_the_library, make_as_the_library);

BENCHMARK_MAIN();
