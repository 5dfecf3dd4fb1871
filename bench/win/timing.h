// Timing without Google Benchmark, for the Windows builds. Cases are given
// in groups of those compared with each other. A group runs in batches in
// which its cases take turns run by run, so that they see the same moments
// of a shared machine; the batches of all groups are interleaved in rounds,
// in an order shuffled anew for each round, so that slower drift and the
// after-effects of one group on the next fall on all of them alike. Each
// case is summed up by the median of its rounds, and its rounds are kept:
// the quotient of two cases in one round is a ratio of that round.
#ifndef BENCH_WIN_TIMING_H
#define BENCH_WIN_TIMING_H

#include <string>
#include <vector>

// One run of the measured work; false when it failed.
typedef bool (*timing_body)(const void* context);
// Untimed work around each batch of a group (state that must not outlive
// it); may be null.
typedef void (*timing_hook)(const void* context);

struct timing_case {
    std::string name;
    timing_body body;
    const void* context;
};

struct timing_group {
    std::vector<timing_case> cases;
    timing_hook before_batch;
    timing_hook after_batch;
    const void* hook_context;
};

struct timing_result {
    std::string name;
    double median_ns;              // per run of the body
    std::vector<double> rounds_ns; // the same in each round, in order
    long runs_per_batch;
    bool failed;
};

double timing_median(std::vector<double> values);

// Batches are sized once, per group, to last about batch_seconds. Results
// come in the order of the cases in the groups.
std::vector<timing_result> timing_run(const std::vector<timing_group>& groups, int rounds,
                                      double batch_seconds);

// The results as one JSON object on standard output: {"results": [{"name",
// "median_ns", "rounds_ns", "runs_per_batch", "failed"}]}.
void timing_print(const std::vector<timing_result>& results);

#endif
