// The least that a shared open of a file needs to hold the name of its
// mapping, beyond the direct calls, set against those calls in the same
// run. The name is an entry in a folder on tmpfs, which holds a record of
// the object, and which every holder keeps a read lock on (an open file
// description lock, a process's own across its threads); a holder ends the
// name only under the write lock, which no other holder then has. The entry
// is made in place: made at the object's name, write-locked, written, the
// lock turned into a read lock, then checked to be still linked. It is seen
// before its maker locks it; this stays sound while a remover must hold the
// write lock, and a maker that finds its entry unlinked, or its first lock
// refused, starts again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "cycles.h"
#include "direct_calls.h"

namespace {

const char FLOOR_ENTRY[] = "object";

// The folder of the entries, on tmpfs, removed at exit.
int entry_dir()
{
    static char path[] = "/dev/shm/held_name_floor.XXXXXX";
    static const int fd = [] {
        if (mkdtemp(path) == nullptr)
            std::abort();
        std::atexit([] {
            unlinkat(entry_dir(), FLOOR_ENTRY, 0);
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

using entry_maker = int (*)(const std::string& path, const struct stat& st);

int make_in_place(const std::string& path, const struct stat& st)
{
    int fd = openat(entry_dir(), FLOOR_ENTRY, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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

// The last holder's end of the name.
bool end_entry(int fd)
{
    bool ended = lock_entry(fd, F_WRLCK) && unlinkat(entry_dir(), FLOOR_ENTRY, 0) == 0;
    close(fd);
    return ended;
}

// The direct calls, with the name held from before the view is mapped
// until after it is unmapped.
bool held_name_cycle(const std::string& path, entry_maker make_entry)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    int entry = fstat(fd, &st) == 0 ? make_entry(path, st) : -1;
    void* view = MAP_FAILED;
    if (entry >= 0) {
        view = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (view != MAP_FAILED)
            munmap(view, static_cast<size_t>(st.st_size));
    }
    bool ended = entry >= 0 && end_entry(entry);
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

BENCHMARK_MAIN();
