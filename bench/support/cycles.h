// The loop of a case that repeats one cycle of work.
#ifndef BENCH_CYCLES_H
#define BENCH_CYCLES_H

#include <string>

#include <benchmark/benchmark.h>

// Runs cycle, which answers false on a failure, once per iteration; a
// failure ends the case with an error that the figures script reports.
template <typename Cycle> void run_cycles(benchmark::State& state, Cycle cycle)
{
    for (auto _ : state) {
        if (!cycle()) {
            state.SkipWithError("a cycle failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// A case of that name that runs cycle.
template <typename Cycle>
benchmark::internal::Benchmark* register_cycles(const std::string& name, Cycle cycle)
{
    return benchmark::RegisterBenchmark(
        name.c_str(), [cycle](benchmark::State& state) { run_cycles(state, cycle); });
}

#endif
