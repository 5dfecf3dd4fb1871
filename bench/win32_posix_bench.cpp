// The POSIX layer against the plain calls that do the same work: what the
// share claims, the mapping's own description and the named-object protocol
// cost. Each pair runs in the same directory on the same file. The fresh_
// cases are mm_map's fresh READ and WRITE opens of a 1 MiB file, with the
// least that keeps their share modes (and, for WRITE, tells a new file from
// an old one) as a floor.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <windows.h>

#include "fresh_open_floor.h"

namespace {

const size_t BENCH_FILE_SIZE = 65536;
const size_t BENCH_FRESH_SIZE = 1u << 20;

// A file of that name and size in one directory, both removed at exit.
std::string sized_file(const char* name, size_t size)
{
    static char dir[] = "/tmp/win32_posix_bench.XXXXXX";
    static const bool made = [] {
        if (mkdtemp(dir) == nullptr)
            std::abort();
        std::atexit([] {
            for (const char* file : {"data", "fresh"}) {
                unlink((std::string(dir) + "/" + file).c_str());
            }
            rmdir(dir);
        });
        return true;
    }();
    (void)made;
    std::string file = std::string(dir) + "/" + name;
    int fd = open(file.c_str(), O_CREAT | O_RDWR, 0600);
    std::string data(size, 'd');
    if (fd < 0 || write(fd, data.data(), size) != static_cast<ssize_t>(size))
        std::abort();
    close(fd);
    return file;
}

const std::string& bench_file()
{
    static const std::string path = sized_file("data", BENCH_FILE_SIZE);
    return path;
}

const std::string& fresh_file()
{
    static const std::string path = sized_file("fresh", BENCH_FRESH_SIZE);
    return path;
}

// A read of the first page, kept from being optimised away.
void touch_for_reading(const void* view)
{
    char first = *static_cast<const volatile char*>(view);
    benchmark::DoNotOptimize(first);
}

HANDLE open_for_reading(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

void file_open_close_layer(benchmark::State& state)
{
    const std::string& path = bench_file();
    for (auto _ : state) {
        HANDLE file = open_for_reading(path);
        if (file == INVALID_HANDLE_VALUE)
            state.SkipWithError("CreateFileA failed");
        CloseHandle(file);
    }
}

void file_open_close_plain(benchmark::State& state)
{
    const std::string& path = bench_file();
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            state.SkipWithError("open failed");
        close(fd);
    }
}

// What mm_map does to map a file for reading.
void file_mapping_layer(benchmark::State& state)
{
    const std::string& path = bench_file();
    for (auto _ : state) {
        HANDLE file = open_for_reading(path);
        BY_HANDLE_FILE_INFORMATION info;
        GetFileInformationByHandle(file, &info);
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, info.nFileSizeLow,
                                            nullptr);
        void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        if (view == nullptr)
            state.SkipWithError("mapping failed");
        touch_for_reading(view);
        CloseHandle(mapping);
        UnmapViewOfFile(view);
        CloseHandle(file);
    }
}

void file_mapping_plain(benchmark::State& state)
{
    const std::string& path = bench_file();
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        fstat(fd, &st);
        void* view = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED)
            state.SkipWithError("mmap failed");
        touch_for_reading(view);
        munmap(view, static_cast<size_t>(st.st_size));
        close(fd);
    }
}

// mm_map's calls for a fresh open without sharing, and its destroy.
void fresh_layer(benchmark::State& state, bool writes)
{
    const std::string& path = fresh_file();
    for (auto _ : state) {
        DWORD access = writes ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        DWORD creation = writes ? OPEN_ALWAYS : OPEN_EXISTING;
        HANDLE file = CreateFileA(path.c_str(), access, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        BY_HANDLE_FILE_INFORMATION info;
        GetFileInformationByHandle(file, &info);
        DWORD protect = writes ? PAGE_READWRITE : PAGE_READONLY;
        HANDLE mapping = CreateFileMappingA(file, nullptr, protect, 0, info.nFileSizeLow, nullptr);
        void* view = MapViewOfFile(mapping, writes ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, 0);
        if (view == nullptr)
            state.SkipWithError("mapping failed");
        CloseHandle(mapping);
        UnmapViewOfFile(view);
        CloseHandle(file);
    }
}

using status_fn = int (*)(int fd, struct stat* st);

// The rest of a fresh open after its open, with the status asked by status.
void map_and_close(benchmark::State& state, int fd, bool writes, status_fn status)
{
    struct stat st;
    status(fd, &st);
    size_t size = static_cast<size_t>(st.st_size);
    void* view = mmap(nullptr, size, writes ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd,
                      0);
    if (view == MAP_FAILED)
        state.SkipWithError("mmap failed");
    munmap(view, size);
    close(fd);
}

void fresh_direct(benchmark::State& state, bool writes)
{
    const std::string& path = fresh_file();
    for (auto _ : state) {
        int flags = writes ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
        int fd = open(path.c_str(), flags, 0666);
        map_and_close(state, fd, writes, fstat);
    }
}

void fresh_floor(benchmark::State& state, bool writes)
{
    const std::string& path = fresh_file();
    for (auto _ : state) {
        int fd = fresh_open_floor(path, writes);
        if (fd < 0) {
            state.SkipWithError("claims failed");
            break;
        }
        map_and_close(state, fd, writes, floor_fstat);
    }
}

// A named page-file object that lives for one round, as a process that
// shares memory under a name and gives it back.
void named_memory_layer(benchmark::State& state)
{
    const std::string name = "win32_posix_bench." + std::to_string(getpid());
    for (auto _ : state) {
        HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                            name.c_str());
        void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
        if (view == nullptr)
            state.SkipWithError("named mapping failed");
        static_cast<volatile char*>(view)[0] = 1;
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    }
}

void named_memory_plain(benchmark::State& state)
{
    const std::string name = "/win32_posix_bench_plain." + std::to_string(getpid());
    for (auto _ : state) {
        int fd = shm_open(name.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, 4096) != 0)
            state.SkipWithError("shm_open failed");
        void* view = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED)
            state.SkipWithError("mmap failed");
        static_cast<volatile char*>(view)[0] = 1;
        munmap(view, 4096);
        close(fd);
        shm_unlink(name.c_str());
    }
}

} // namespace

BENCHMARK(file_open_close_layer);
BENCHMARK(file_open_close_plain);
BENCHMARK(file_mapping_layer);
BENCHMARK(file_mapping_plain);
BENCHMARK_CAPTURE(fresh_layer, read, false);
BENCHMARK_CAPTURE(fresh_direct, read, false);
BENCHMARK_CAPTURE(fresh_floor, read, false);
BENCHMARK_CAPTURE(fresh_layer, write, true);
BENCHMARK_CAPTURE(fresh_direct, write, true);
BENCHMARK_CAPTURE(fresh_floor, write, true);
BENCHMARK(named_memory_layer);
BENCHMARK(named_memory_plain);

BENCHMARK_MAIN();
