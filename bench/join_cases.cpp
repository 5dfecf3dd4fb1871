// Joins of a held view: alone in the registry, among a thousand other
// registered files, and by one to eight threads at once, each on a file of
// its own or all on one, beside fresh opens by as many threads.
#include <cstdlib>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "cases.h"
#include "cycles.h"
#include "mem_map_capi.h"

namespace {

const int BENCH_OTHER_FILES = 1000;
const int BENCH_MAX_THREADS = 8;

const std::string& thread_file(int index)
{
    return bench_file("thread_" + std::to_string(index), BENCH_JOIN_SIZE);
}

// Handles that hold registered views while a case joins them; made by the
// setup of each run of the case and destroyed by its teardown, so that no
// other case ever joins them.
std::vector<mmap_handle*>& holders()
{
    static std::vector<mmap_handle*> handles;
    return handles;
}

void hold(const std::string& path)
{
    mmap_handle* handle = mmap_create_handle();
    mmap_set_file_name(handle, path.c_str());
    if (mmap_open(handle) != MMAP_OK)
        std::abort();
    holders().push_back(handle);
}

void hold_join_file(const benchmark::State&)
{
    hold(join_file());
}

void hold_among_others(const benchmark::State& state)
{
    for (int i = 0; i < BENCH_OTHER_FILES; i++)
        hold(bench_file("other_" + std::to_string(i), BENCH_OTHER_SIZE));
    hold_join_file(state);
}

// Every thread's file, made before the threads start, and held.
void hold_thread_files(const benchmark::State&)
{
    for (int i = 0; i < BENCH_MAX_THREADS; i++)
        hold(thread_file(i));
}

void make_thread_files(const benchmark::State&)
{
    for (int i = 0; i < BENCH_MAX_THREADS; i++)
        thread_file(i);
}

void release_holders(const benchmark::State&)
{
    for (mmap_handle* handle : holders())
        mmap_destroy_handle(handle);
    holders().clear();
}

// Sleeps in the kernel (a contended lock that waits there, say), counted by
// the kernel for the calling thread.
long voluntary_switches()
{
    struct rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Each thread on its own file, or all on the join's.
void threads_cycles(benchmark::State& state, bool (*cycle)(const std::string& path), bool distinct)
{
    const std::string& path = distinct ? thread_file(state.thread_index()) : join_file();
    long before = voluntary_switches();
    run_cycles(state, [&] { return cycle(path); });
    // Summed over the threads, then divided by all their cycles.
    state.counters["switches_per_1000"] = benchmark::Counter(
        static_cast<double>(voluntary_switches() - before) * 1000.0,
        benchmark::Counter::kAvgIterations);
}

// Joins on distinct and on one shared file, and fresh opens on distinct
// files by mm_map and by the direct calls: these scale without a common
// lock, so their difference is what the lock costs.
void register_threads()
{
    struct thread_case {
        const char* name;
        bool (*cycle)(const std::string& path);
        bool distinct;
        void (*setup)(const benchmark::State& state);
    };
    const thread_case cases[] = {
        {"threads/join_distinct", mm_map_read_cycle, true, hold_thread_files},
        {"threads/join_shared", mm_map_read_cycle, false, hold_join_file},
        {"threads/open_distinct_mm_map", mm_map_read_cycle, true, make_thread_files},
        {"threads/open_distinct_direct", direct_read_cycle, true, make_thread_files},
    };
    for (const thread_case& c : cases) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(c.name, threads_cycles,
                                                                         c.cycle, c.distinct);
        b->Setup(c.setup)->Teardown(release_holders);
        for (int threads = 1; threads <= BENCH_MAX_THREADS; threads *= 2)
            b->Threads(threads);
        b->UseRealTime();
    }
}

} // namespace

void register_join_cases()
{
    benchmark::RegisterBenchmark("join/alone", same_file_opens, mm_map_read_cycle)
        ->Setup(hold_join_file)
        ->Teardown(release_holders);
    benchmark::RegisterBenchmark("join/among_1000", same_file_opens, mm_map_read_cycle)
        ->Setup(hold_among_others)
        ->Teardown(release_holders);
    register_threads();
}
