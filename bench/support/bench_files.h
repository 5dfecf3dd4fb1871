// The files that the benchmarks work on, in one folder of the run that is
// removed with everything in it at exit. Each is written with data, so that
// reads come from the page cache and never from holes.
#ifndef BENCH_FILES_H
#define BENCH_FILES_H

#include <cstddef>
#include <string>

#include "bench_sizes.h"

// The folder, made at the first call.
const std::string& bench_dir();

// The file of that name and size in the folder, written at the first call.
// Threads may look up files made before they started, never make one.
const std::string& bench_file(const std::string& name, size_t size);

// The file of that size, named after it.
const std::string& sized_file(size_t size);

#endif
