// Throughput of several threads running the same kind of work at once, each
// on its own context, for the Windows harness.
#ifndef BENCH_WIN_THREAD_RATE_H
#define BENCH_WIN_THREAD_RATE_H

#include <vector>

#include "timing.h"

// Runs body on contexts[0..threads-1], one thread each, started together,
// for about seconds; returns the runs per second of all threads together,
// or 0 when a run failed.
double thread_rate(timing_body body, const std::vector<const void*>& contexts, int threads,
                   double seconds);

#endif
