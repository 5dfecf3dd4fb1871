/*
 * Measures combined throughput: each worker checks in on a shared counter, spins until released,
 * then repeats the body until told to stop. The clock starts only after every worker has checked
 * in, so thread creation is not timed. A failed run ends its own worker and turns the result into
 * 0, while the others go on until the stop.
 */
#include "thread_rate.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

typedef std::chrono::steady_clock rate_clock;

struct shared_state {
    std::atomic<int> ready;
    std::atomic<bool> go;
    std::atomic<bool> stop;
    std::atomic<bool> failed;
};

// Counted until the stop: the threads run while all of them run.
long run_until_stopped(timing_body body, const void* context, shared_state* state)
{
    state->ready++;
    while (!state->go.load()) {
    }
    long runs = 0;
    while (!state->stop.load()) {
        if (!body(context)) {
            state->failed = true;
            break;
        }
        runs++;
    }
    return runs;
}

} // namespace

double thread_rate(timing_body body, const std::vector<const void*>& contexts, int threads,
                   double seconds)
{
    shared_state state;
    state.ready = 0;
    state.go = false;
    state.stop = false;
    state.failed = false;
    // Each worker writes only its own element, and the elements are read after the joins, so they
    // need no lock.
    std::vector<long> runs(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([&, t] { runs[t] = run_until_stopped(body, contexts[t], &state); });
    while (state.ready.load() != threads) {
    }
    rate_clock::time_point start = rate_clock::now();
    state.go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double elapsed = std::chrono::duration<double>(rate_clock::now() - start).count();
    state.stop = true;
    for (std::thread& worker : workers)
        worker.join();
    long total = 0;
    for (long r : runs)
        total += r;
    // For example, 300 and 500 runs in 2 seconds give 400.
    return state.failed ? 0.0 : static_cast<double>(total) / elapsed;
}
