// mm_map through its exported functions, side by side with what it stands
// for: the kernel calls it makes, made directly, and Boost.Interprocess
// mapping the same files; hashkit beside std::unordered_map. Each family is
// read as ratios between its members, measured in the same run with
// interleaved repetitions (--benchmark_enable_random_interleaving).
// --benchmark_list_tests names every case.
#include <benchmark/benchmark.h>

#include "cases.h"

int main(int argc, char** argv)
{
    register_open_cases();
    register_named_cases();
    register_join_cases();
    register_hashkit_cases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
