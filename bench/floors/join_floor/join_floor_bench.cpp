// The floor of a join behind its shared library, set against the direct
// calls' fresh view of the same 1 MiB file in the same run: the speed-up of
// a join over mapping the file again, to read beside mm_map's.
#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "cycles.h"
#include "direct_calls.h"
#include "join_floor.h"

namespace {

bool join_cycle(const std::string& path)
{
    join_floor_handle* handle = join_floor_create();
    join_floor_set_file_name(handle, path.c_str());
    join_floor_set_mode(handle, 1);
    bool joined = join_floor_open(handle) == 0;
    if (joined)
        leave_untouched(join_floor_get_base_address(handle), join_floor_get_size(handle));
    join_floor_destroy(handle);
    return joined;
}

void join_floor(benchmark::State& state, bool joins)
{
    const std::string& path = sized_file(BENCH_JOIN_SIZE);
    [[maybe_unused]] static const bool held = [&path] {
        static char view[1];
        join_floor_hold(path.c_str(), view, sizeof view);
        return true;
    }();
    run_cycles(state, [&] {
        return joins ? join_cycle(path) : direct_map_file(path, false, leave_untouched);
    });
}

} // namespace

BENCHMARK_CAPTURE(join_floor, library, true);
BENCHMARK_CAPTURE(join_floor, direct_open, false);

BENCHMARK_MAIN();
