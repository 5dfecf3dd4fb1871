// Fresh views of whole files, each cycle an open and a destruction: by
// mm_map, by the direct calls and by Boost.Interprocess, for reading and
// for writing; shared opens of one file again and again, and under paths
// never opened before; a sequential read of a large file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/interprocess/file_mapping.hpp>
#include <boost/interprocess/mapped_region.hpp>

#include "bench_files.h"
#include "cases.h"
#include "cycles.h"
#include "mem_map_capi.h"

namespace {

namespace bip = boost::interprocess;

// A buffer of a sequential read's size, every page faulted in.
char* filled_buffer(int byte)
{
    char* buffer = static_cast<char*>(std::malloc(BENCH_READ_SIZE));
    if (buffer == nullptr)
        std::abort();
    std::memset(buffer, byte, BENCH_READ_SIZE);
    return buffer;
}

char* read_destination()
{
    static char* buffer = filled_buffer(1);
    return buffer;
}

void copy_out(const void* base, size_t size)
{
    std::memcpy(read_destination(), base, size);
    benchmark::ClobberMemory();
}

// A fresh view in each of the three ways: a writer asks mm_map for
// MMAP_MODE_WRITE, which makes the file where it is missing.
using opener = bool (*)(const std::string& path, bool writes, view_use use);

bool mm_map_open(const std::string& path, bool writes, view_use use)
{
    return mm_map_map_file(path, writes ? MMAP_MODE_WRITE : MMAP_MODE_READ, use);
}

bool boost_open(const std::string& path, bool writes, view_use use)
{
    bip::mode_t mode = writes ? bip::read_write : bip::read_only;
    bip::file_mapping file(path.c_str(), mode);
    bip::mapped_region region(file, mode);
    use(region.get_address(), region.get_size());
    return true;
}

const struct {
    const char* name;
    opener open;
} IMPLEMENTATIONS[] = {
    {"mm_map", mm_map_open},
    {"direct", direct_map_file},
    {"boost", boost_open},
};

const struct {
    const char* name;
    view_use use;
} PAGE_USES[] = {{"untouched", leave_untouched}, {"touched", touch_every_page}};

void register_fresh_open(const std::string& name, opener open, size_t size, bool writes,
                         view_use use)
{
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        const std::string& path = sized_file(size);
        run_cycles(state, [&] { return open(path, writes, use); });
    });
}

bool mm_map_shared_read(const std::string& path)
{
    return mm_map_map_file(path, MMAP_MODE_READ | MMAP_MODE_SHARED, leave_untouched);
}

bool mm_map_shared_write(const std::string& path)
{
    return mm_map_map_file(path, MMAP_MODE_WRITE | MMAP_MODE_SHARED, leave_untouched);
}

// Each cycle under a path never opened before: as many hard links of the
// join's file as the run has cycles, made before its timing starts and
// removed after it ends. Their names are never used again in the process.
void cold_opens(benchmark::State& state, path_cycle cycle)
{
    static unsigned long made;
    std::vector<std::string> links;
    for (benchmark::IterationCount i = 0; i < state.max_iterations; i++) {
        links.push_back(bench_dir() + "/cold." + std::to_string(made++));
        if (link(join_file().c_str(), links.back().c_str()) != 0)
            std::abort();
    }
    size_t next = 0;
    run_cycles(state, [&] { return cycle(links[next++]); });
    for (const std::string& path : links)
        unlink(path.c_str());
}

// The shared opens against the direct calls' open of the same file
// (open_destroy/direct/untouched/<join size>, open_destroy_write/...) and,
// under new paths, against the direct calls under new paths too.
void register_shared_opens()
{
    benchmark::RegisterBenchmark("open_destroy_shared/read/mm_map/same", same_file_opens,
                                 mm_map_shared_read);
    benchmark::RegisterBenchmark("open_destroy_shared/write/mm_map/same", same_file_opens,
                                 mm_map_shared_write);
    benchmark::RegisterBenchmark("open_destroy_shared/read/mm_map/cold", cold_opens,
                                 mm_map_shared_read);
    benchmark::RegisterBenchmark("open_destroy_shared/read/direct/cold", cold_opens,
                                 direct_read_cycle);
}

void memcpy_in_ram(benchmark::State& state)
{
    static char* source = filled_buffer(2);
    for (auto _ : state)
        copy_out(source, BENCH_READ_SIZE);
}

void register_sequential_reads()
{
    register_fresh_open("sequential_read/mm_map", mm_map_open, BENCH_READ_SIZE, false, copy_out);
    register_fresh_open("sequential_read/direct", direct_map_file, BENCH_READ_SIZE, false,
                        copy_out);
    benchmark::RegisterBenchmark("sequential_read/memcpy", memcpy_in_ram);
}

} // namespace

const std::string& join_file()
{
    return sized_file(BENCH_JOIN_SIZE);
}

void same_file_opens(benchmark::State& state, path_cycle cycle)
{
    const std::string& path = join_file();
    run_cycles(state, [&] { return cycle(path); });
}

bool mm_map_map_file(const std::string& path, uint32_t mode, view_use use)
{
    mmap_handle* handle = mmap_create_handle();
    mmap_set_file_name(handle, path.c_str());
    mmap_set_mode(handle, mode);
    int32_t status = mmap_open(handle);
    if (status == MMAP_OK)
        use(mmap_get_base_address(handle), mmap_get_size(handle));
    else
        report_failure(handle, status);
    mmap_destroy_handle(handle);
    return status == MMAP_OK;
}

void report_failure(mmap_handle* handle, int32_t status)
{
    const char* name = mmap_get_file_name(handle);
    if (name == nullptr)
        name = mmap_get_map_name(handle);
    std::fprintf(stderr, "mm_map_bench: open of %s: status %d: %s\n", name, status,
                 mmap_get_last_system_error(handle));
}

bool mm_map_read_cycle(const std::string& path)
{
    return mm_map_map_file(path, MMAP_MODE_READ, leave_untouched);
}

bool direct_read_cycle(const std::string& path)
{
    return direct_map_file(path, false, leave_untouched);
}

void register_open_cases()
{
    for (const auto& impl : IMPLEMENTATIONS) {
        for (const auto& pages : PAGE_USES) {
            for (size_t size : BENCH_FILE_SIZES) {
                register_fresh_open(std::string("open_destroy/") + impl.name + "/" + pages.name +
                                        "/" + std::to_string(size),
                                    impl.open, size, false, pages.use);
            }
        }
        register_fresh_open(std::string("open_destroy_write/") + impl.name + "/untouched/" +
                                std::to_string(BENCH_JOIN_SIZE),
                            impl.open, BENCH_JOIN_SIZE, true, leave_untouched);
    }
    register_shared_opens();
    register_sequential_reads();
}
