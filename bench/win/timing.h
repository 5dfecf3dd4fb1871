// Timing without Google Benchmark, for the Windows builds: cases that are
// compared with each other run in interleaved rounds (each round times one
// batch of every case, in an order shuffled anew for each round), so that
// the drift of a shared machine and the after-effects of one case on the
// next fall on all of them alike, and each case is summed up by the median
// of its rounds.
#ifndef BENCH_WIN_TIMING_H
#define BENCH_WIN_TIMING_H

#include <string>
#include <vector>

// One run of the measured work; false when it failed.
typedef bool (*timing_body)(const void* context);
// Untimed work around each batch of a case (state that must not outlive it);
// may be null.
typedef void (*timing_hook)(const void* context);

struct timing_case {
    std::string name;
    timing_body body;
    const void* context;
    timing_hook before_batch;
    timing_hook after_batch;
};

struct timing_result {
    std::string name;
    double median_ns; // per run of the body
    long runs_per_batch;
    bool failed;
};

// Batches are sized once, per case, to last about batch_seconds.
std::vector<timing_result> timing_run(const std::vector<timing_case>& cases, int rounds,
                                      double batch_seconds);

#endif
