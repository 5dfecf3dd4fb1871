// Joining a registered view while 1, 1,000 or 100,000 other names are
// registered: what a full registry costs the join path. So many real views
// would pass the kernel's limit on mappings per process, so the other names
// go straight into the registry of the core, linked here, with addresses no
// one maps; the joined view itself is a real one, opened through the handle
// object as the exported functions do.
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "library_lock.h"
#include "mem_map_capi.h"
#include "mmap_handle.h"
#include "view_registry.h"

namespace {

const size_t BENCH_FILE_SIZE = 1u << 20;

// The joined file, removed at exit.
const std::string& joined_file()
{
    static const std::string path = [] {
        static char dir[] = "/tmp/mm_map_registry_bench.XXXXXX";
        if (mkdtemp(dir) == nullptr)
            std::abort();
        std::string file = std::string(dir) + "/joined";
        int fd = open(file.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, BENCH_FILE_SIZE) != 0)
            std::abort();
        close(fd);
        std::atexit([] {
            unlink((std::string(dir) + "/joined").c_str());
            rmdir(dir);
        });
        return file;
    }();
    return path;
}

// File-name-like, as callers' keys are.
std::string other_name(int64_t i)
{
    return "C:\\data\\set_" + std::to_string(i % 97) + "\\file_" + std::to_string(i) + ".bin";
}

mmap_handle* g_holder = nullptr;

void fill_registry(const benchmark::State& state)
{
    critical_section_lock guard(g_mmap_lock);
    for (int64_t i = 0; i < state.range(0); i++) {
        char* fake_base = reinterpret_cast<char*>(0x10000) + i * 0x10000;
        if (view_registry_add(other_name(i).c_str(), fake_base, 4096) == nullptr)
            std::abort();
    }
}

void empty_registry(const benchmark::State& state)
{
    critical_section_lock guard(g_mmap_lock);
    for (int64_t i = 0; i < state.range(0); i++) {
        std::string name = other_name(i);
        view_registry_release(name.c_str(), view_registry_find(name.c_str()));
    }
}

void setup(const benchmark::State& state)
{
    fill_registry(state);
    g_holder = new mmap_handle();
    g_holder->set_file_name(joined_file().c_str());
    if (g_holder->open(0) != MMAP_OK)
        std::abort();
}

void teardown(const benchmark::State& state)
{
    delete g_holder;
    g_holder = nullptr;
    empty_registry(state);
}

void join_destroy(benchmark::State& state)
{
    const char* path = joined_file().c_str();
    for (auto _ : state) {
        mmap_handle* handle = new mmap_handle();
        handle->set_file_name(path);
        int32_t status = handle->open(0);
        delete handle;
        if (status != MMAP_OK) {
            state.SkipWithError("join failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(join_destroy)->Arg(1)->Arg(1000)->Arg(100000)->Setup(setup)->Teardown(teardown);

BENCHMARK_MAIN();
