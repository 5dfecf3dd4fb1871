#include "timing.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

namespace {

typedef std::chrono::steady_clock timing_clock;

// Seconds for a batch, or a negative value when a run failed.
double time_batch(const timing_case& c, long runs) {
    if (c.before_batch != nullptr)
        c.before_batch(c.context);
    bool succeeded = true;
    timing_clock::time_point start = timing_clock::now();
    for (long i = 0; i < runs && succeeded; i++)
        succeeded = c.body(c.context);
    double seconds = std::chrono::duration<double>(timing_clock::now() - start).count();
    if (c.after_batch != nullptr)
        c.after_batch(c.context);
    return succeeded ? seconds : -1.0;
}

// Doubles the batch until it lasts long enough; the first, short batches
// also warm the caches and the file system up.
long size_batch(const timing_case& c, double batch_seconds) {
    long runs = 1;
    for (;;) {
        double seconds = time_batch(c, runs);
        if (seconds < 0.0)
            return 0;
        if (seconds >= batch_seconds)
            return runs;
        long wanted = seconds > 0.0 ? static_cast<long>(runs * batch_seconds / seconds) + 1 : runs * 2;
        runs = std::min(std::max(wanted, runs * 2), runs * 100);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

}  // namespace

std::vector<timing_result> timing_run(const std::vector<timing_case>& cases, int rounds,
                                      double batch_seconds) {
    std::vector<timing_result> results;
    std::vector<std::vector<double> > samples(cases.size());
    for (const timing_case& c : cases) {
        long runs = size_batch(c, batch_seconds);
        results.push_back(timing_result{c.name, 0.0, runs, runs == 0});
    }
    // A fixed seed: the same orders in every run of the program.
    std::mt19937 shuffle_source(12345);
    std::vector<size_t> order(cases.size());
    std::iota(order.begin(), order.end(), 0);
    for (int round = 0; round < rounds; round++) {
        std::shuffle(order.begin(), order.end(), shuffle_source);
        for (size_t i : order) {
            if (results[i].failed)
                continue;
            double seconds = time_batch(cases[i], results[i].runs_per_batch);
            if (seconds < 0.0)
                results[i].failed = true;
            else
                samples[i].push_back(seconds * 1e9 / static_cast<double>(results[i].runs_per_batch));
        }
    }
    for (size_t i = 0; i < cases.size(); i++) {
        if (!results[i].failed)
            results[i].median_ns = median(samples[i]);
    }
    return results;
}
