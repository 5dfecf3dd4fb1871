#include "timing.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <numeric>
#include <random>

namespace {

typedef std::chrono::steady_clock timing_clock;

double seconds_since(timing_clock::time_point start)
{
    return std::chrono::duration<double>(timing_clock::now() - start).count();
}

// Seconds spent in each case of the group over a batch of that many runs
// of each; empty when a run failed. A case alone is timed as a whole batch,
// without the reading of the clock around every run.
std::vector<double> time_batch(const timing_group& group, long runs)
{
    if (group.before_batch != nullptr)
        group.before_batch(group.hook_context);
    std::vector<double> seconds(group.cases.size(), 0.0);
    bool succeeded = true;
    if (group.cases.size() == 1) {
        const timing_case& c = group.cases[0];
        timing_clock::time_point start = timing_clock::now();
        for (long i = 0; i < runs && succeeded; i++)
            succeeded = c.body(c.context);
        seconds[0] = seconds_since(start);
    } else {
        for (long i = 0; i < runs && succeeded; i++) {
            for (size_t k = 0; k < group.cases.size() && succeeded; k++) {
                const timing_case& c = group.cases[k];
                timing_clock::time_point start = timing_clock::now();
                succeeded = c.body(c.context);
                seconds[k] += seconds_since(start);
            }
        }
    }
    if (group.after_batch != nullptr)
        group.after_batch(group.hook_context);
    if (!succeeded)
        seconds.clear();
    return seconds;
}

double total(const std::vector<double>& values)
{
    return std::accumulate(values.begin(), values.end(), 0.0);
}

// Grows the batch until it lasts long enough; the first, short batches
// also warm the caches and the file system up. 0 when a run failed.
long size_batch(const timing_group& group, double batch_seconds)
{
    long runs = 1;
    for (;;) {
        std::vector<double> seconds = time_batch(group, runs);
        if (seconds.empty())
            return 0;
        double spent = total(seconds);
        if (spent >= batch_seconds)
            return runs;
        long wanted = spent > 0.0 ? static_cast<long>(runs * batch_seconds / spent) + 1 : runs * 2;
        runs = std::min(std::max(wanted, runs * 2), runs * 100);
    }
}

} // namespace

double timing_median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

std::vector<timing_result> timing_run(const std::vector<timing_group>& groups, int rounds,
                                      double batch_seconds)
{
    std::vector<long> runs(groups.size());
    for (size_t g = 0; g < groups.size(); g++)
        runs[g] = size_batch(groups[g], batch_seconds);
    // samples[g][k]: nanoseconds per run of case k of group g, one per round.
    std::vector<std::vector<std::vector<double>>> samples(groups.size());
    for (size_t g = 0; g < groups.size(); g++)
        samples[g].resize(groups[g].cases.size());
    // A fixed seed: the same orders in every run of the program.
    std::mt19937 shuffle_source(12345);
    std::vector<size_t> order(groups.size());
    std::iota(order.begin(), order.end(), 0);
    for (int round = 0; round < rounds; round++) {
        std::shuffle(order.begin(), order.end(), shuffle_source);
        for (size_t g : order) {
            if (runs[g] == 0)
                continue;
            std::vector<double> seconds = time_batch(groups[g], runs[g]);
            if (seconds.empty())
                runs[g] = 0;
            for (size_t k = 0; k < seconds.size(); k++)
                samples[g][k].push_back(seconds[k] * 1e9 / static_cast<double>(runs[g]));
        }
    }
    std::vector<timing_result> results;
    for (size_t g = 0; g < groups.size(); g++) {
        for (size_t k = 0; k < groups[g].cases.size(); k++) {
            bool failed = runs[g] == 0;
            results.push_back(timing_result{groups[g].cases[k].name,
                                            failed ? 0.0 : timing_median(samples[g][k]),
                                            samples[g][k], runs[g], failed});
        }
    }
    return results;
}

void timing_print(const std::vector<timing_result>& results)
{
    printf("{\"results\": [");
    for (size_t i = 0; i < results.size(); i++) {
        const timing_result& r = results[i];
        printf("%s\n  {\"name\": \"%s\", \"median_ns\": %.1f, \"rounds_ns\": [", i == 0 ? "" : ",",
               r.name.c_str(), r.median_ns);
        for (size_t k = 0; k < r.rounds_ns.size(); k++)
            printf("%s%.1f", k == 0 ? "" : ", ", r.rounds_ns[k]);
        printf("], \"runs_per_batch\": %ld, \"failed\": %s}", r.runs_per_batch,
               r.failed ? "true" : "false");
    }
    printf("\n]}\n");
}
