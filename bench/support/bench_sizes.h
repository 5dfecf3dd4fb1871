// The sizes of the benchmarks' files and memory, each written once: every
// program of the bench reads them from here, the Windows harness too, and so
// does bench/run.py, which names its figures' cases after them. run.py reads
// the lines as they stand: "constexpr std::size_t NAME = value" or "NAME[] =
// {values}", each value a number, or a number shifted left.
#ifndef BENCH_SIZES_H
#define BENCH_SIZES_H

#include <cstddef>

// The files of the fresh opens, smallest first.
constexpr std::size_t BENCH_FILE_SIZES[] = {4096, 1u << 20, 64u << 20};
// The file of the joins, of the opens that write, of the open rows set
// against joins and of the floors beside them.
constexpr std::size_t BENCH_JOIN_SIZE = 1u << 20;
// Named memory, made and ended in each cycle.
constexpr std::size_t BENCH_NAMED_SIZE = 64u << 10;
// Each of the other registered files of a join among many.
constexpr std::size_t BENCH_OTHER_SIZE = 4096;
// The file read from end to end.
constexpr std::size_t BENCH_READ_SIZE = 256u << 20;

#endif
