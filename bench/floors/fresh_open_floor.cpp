// The least that mm_map's semantics need of a fresh view of a whole file
// where nothing is shared, set against the direct calls in the same run:
// the caller's handle with its own copy of the name; one lock held across
// the open and again across the destruction; the view entered under its
// name, where later opens could join it, and taken out again; and the file
// claimed against every other opener, which one exclusive flock that fails
// at once both takes and tests. For reading, and for writing, which opens
// the file or makes it; and for reading a small file whose every page is
// read, where the least the semantics add weighs most.
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "cycles.h"
#include "direct_calls.h"

namespace {

struct floor_view {
    void* base;
    size_t size;
    int count;
};

using floor_views = std::unordered_map<std::string, floor_view>;

struct floor_handle {
    char* file_name;
    int fd;
    floor_views::iterator view;
};

std::mutex library_lock;
floor_views views;

// The view, or MAP_FAILED; fd is the file's, claimed, or -1.
void* open_claimed(const char* path, bool writes, int* fd, size_t* size)
{
    *fd = writes ? open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666)
                 : open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (*fd < 0 || flock(*fd, LOCK_EX | LOCK_NB) != 0 || fstat(*fd, &st) != 0)
        return MAP_FAILED;
    *size = static_cast<size_t>(st.st_size);
    return mmap(nullptr, *size, writes ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, *fd, 0);
}

bool floor_cycle(const std::string& path, bool writes, view_use use)
{
    floor_handle* handle = new floor_handle{new char[path.size() + 1], -1, views.end()};
    // The handle is the caller's to keep: it is made, whatever the compiler
    // could prove of this one.
    benchmark::DoNotOptimize(handle);
    std::memcpy(handle->file_name, path.c_str(), path.size() + 1);
    bool mapped;
    {
        std::lock_guard<std::mutex> guard(library_lock);
        size_t size = 0;
        void* base = open_claimed(handle->file_name, writes, &handle->fd, &size);
        mapped = base != MAP_FAILED;
        if (mapped)
            handle->view = views.emplace(handle->file_name, floor_view{base, size, 1}).first;
    }
    if (mapped)
        use(handle->view->second.base, handle->view->second.size);
    {
        std::lock_guard<std::mutex> guard(library_lock);
        if (mapped) {
            munmap(handle->view->second.base, handle->view->second.size);
            views.erase(handle->view);
        }
        if (handle->fd >= 0)
            close(handle->fd);
    }
    delete[] handle->file_name;
    delete handle;
    return mapped;
}

void fresh_open(benchmark::State& state, bool floor, bool writes, size_t size, view_use use)
{
    const std::string& path = sized_file(size);
    run_cycles(state, [&] {
        return floor ? floor_cycle(path, writes, use) : direct_map_file(path, writes, use);
    });
}

} // namespace

BENCHMARK_CAPTURE(fresh_open, direct_read, false, false, BENCH_JOIN_SIZE, leave_untouched);
BENCHMARK_CAPTURE(fresh_open, floor_read, true, false, BENCH_JOIN_SIZE, leave_untouched);
BENCHMARK_CAPTURE(fresh_open, direct_write, false, true, BENCH_JOIN_SIZE, leave_untouched);
BENCHMARK_CAPTURE(fresh_open, floor_write, true, true, BENCH_JOIN_SIZE, leave_untouched);
// On the smallest file of the fresh opens.
BENCHMARK_CAPTURE(fresh_open, direct_read_touched_smallest, false, false, BENCH_FILE_SIZES[0],
                  touch_every_page);
BENCHMARK_CAPTURE(fresh_open, floor_read_touched_smallest, true, false, BENCH_FILE_SIZES[0],
                  touch_every_page);

BENCHMARK_MAIN();
