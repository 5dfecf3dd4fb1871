// The least a join by several threads needs of its lock, set against one
// thread: the pattern of a join of a held view with nothing of mm_map,
// two small allocations and two short critical sections under one lock of
// the process, each thread on data of its own, under three locks: the
// C library's mutex, a plain test-and-set spin lock, and the layer's own
// lock word (its source, built in), with the library's spin count.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <pthread.h>

#include <benchmark/benchmark.h>

#include "cycles.h"
#include "lock_word.h"

namespace {

const int FLOOR_MAX_THREADS = 8;

// What a handle and a registration hold, on a line of each thread's own.
struct alignas(64) thread_view {
    char name[48];
    int32_t count;
};

thread_view views[FLOOR_MAX_THREADS];

struct glibc_mutex {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    void take() { pthread_mutex_lock(&mutex); }
    void give() { pthread_mutex_unlock(&mutex); }
};

struct spin_lock {
    int32_t word = 0;
    void take()
    {
        while (__atomic_exchange_n(&word, 1, __ATOMIC_ACQUIRE) != 0)
            __builtin_ia32_pause();
    }
    void give() { __atomic_store_n(&word, 0, __ATOMIC_RELEASE); }
};

struct layer_lock {
    int32_t word = W32P_LOCK_FREE;
    void take() { w32p_lock_take(&word, W32P_LOCK_TABLE_SPINS); }
    void give() { w32p_lock_give(&word); }
};

template <typename Lock> struct alignas(64) floor_lock {
    Lock lock;
};

// A join and its destruction: the handle and the name copied into it, the
// view found and counted under the lock, then counted down under it again.
template <typename Lock> bool join(Lock& lock, thread_view& view)
{
    void* handle = std::malloc(64);
    char* name = static_cast<char*>(std::malloc(sizeof view.name));
    if (handle == nullptr || name == nullptr)
        return false;
    std::memcpy(name, view.name, sizeof view.name);
    benchmark::DoNotOptimize(name);
    lock.take();
    bool found = std::memcmp(name, view.name, sizeof view.name) == 0;
    view.count++;
    lock.give();
    lock.take();
    view.count--;
    lock.give();
    std::free(name);
    std::free(handle);
    return found;
}

template <typename Lock> void joins(benchmark::State& state)
{
    static floor_lock<Lock> lock;
    thread_view& view = views[state.thread_index()];
    std::snprintf(view.name, sizeof view.name, "/tmp/thread_%d", state.thread_index());
    run_cycles(state, [&] { return join(lock.lock, view); });
}

void register_floor(const char* name, void (*cases)(benchmark::State&))
{
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, cases);
    b->UseRealTime();
    for (int threads = 1; threads <= FLOOR_MAX_THREADS; threads *= 2)
        b->Threads(threads);
}

} // namespace

int main(int argc, char** argv)
{
    register_floor("join_lock/glibc_mutex", joins<glibc_mutex>);
    register_floor("join_lock/spin_lock", joins<spin_lock>);
    register_floor("join_lock/layer_lock", joins<layer_lock>);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
