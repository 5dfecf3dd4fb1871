// hashkit against std::unordered_map<std::string, void*>: add, hit, miss and
// delete at 10 to 1,000,000 keys. Both tables get the same prepared keys
// (file-name-like, longer than the small-string buffer, so both allocate a
// key copy on add) in the same shuffled order; each figure is per operation.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "hashkit.h"

namespace {

struct key_set {
    std::vector<std::string> present; // shuffled
    std::vector<std::string> absent;  // same shape, never added
};

// The index appears whole in the file part, so keys stay distinct although the directories repeat
// every 97: 100 gives set_3 and file_100.bin.
std::string key_of(int64_t i)
{
    return "C:\\data\\set_" + std::to_string(i % 97) + "\\file_" + std::to_string(i) + ".bin";
}

// Builds the keys for a size on first use and returns the same set afterwards, so both tables see
// one order. The reference stays good as the cache grows, since each set is held by its own
// pointer.
const key_set& keys_for(int64_t n)
{
    static std::map<int64_t, std::unique_ptr<key_set>> cache;
    std::unique_ptr<key_set>& slot = cache[n];
    if (!slot) {
        slot = std::make_unique<key_set>();
        for (int64_t i = 0; i < n; i++) {
            slot->present.push_back(key_of(i));
            // Numbers n to 2n - 1, which never meet the present keys 0 to n - 1; with n = 10 these
            // are 10 to 19.
            slot->absent.push_back(key_of(n + i));
        }
        // Seeding with the size gives the same shuffle on every run.
        std::mt19937_64 rng(static_cast<uint64_t>(n));
        std::shuffle(slot->present.begin(), slot->present.end(), rng);
        std::shuffle(slot->absent.begin(), slot->absent.end(), rng);
    }
    return *slot;
}

// A pointer into the key's own characters: never null, so a null from get can only mean a miss,
// and needing no allocation that would be timed. The tables don't own it; the cached key set
// outlives them.
void* value_for(const std::string& key)
{
    return const_cast<char*>(key.data());
}

struct hashkit_table {
    ht_table* t = ht_open_with_options(64, nullptr, HT_OPTION_COPY_KEYS);
    ~hashkit_table() { ht_close(t); }
    void add(const std::string& k) { ht_add(t, k.c_str(), value_for(k)); }
    void* get(const std::string& k) { return ht_get(t, k.c_str()); }
    void remove(const std::string& k) { ht_delete(t, k.c_str()); }
};

struct std_table {
    std::unordered_map<std::string, void*> m;
    void add(const std::string& k) { m.emplace(k, value_for(k)); }
    void* get(const std::string& k)
    {
        auto it = m.find(k);
        return it != m.end() ? it->second : nullptr;
    }
    void remove(const std::string& k) { m.erase(k); }
};

// Adds and deletes change the table, so each timed round works on a batch of
// fresh tables, built or destroyed untimed, large enough to make the pause
// around it negligible.
int64_t tables_per_round(int64_t n)
{
    // Keeps a round near 100,000 operations: 10 keys give 10,000 tables, 1,000 give 100. At
    // 1,000,000 the division yields 0, which max raises to one table.
    return std::max<int64_t>(1, 100000 / n);
}

template <class Table> void fill(Table& table, const key_set& keys)
{
    for (const std::string& k : keys.present)
        table.add(k);
}

template <class Table> void bm_add(benchmark::State& state)
{
    const key_set& keys = keys_for(state.range(0));
    const int64_t batch = tables_per_round(state.range(0));
    for (auto _ : state) {
        std::vector<std::unique_ptr<Table>> tables;
        for (int64_t i = 0; i < batch; i++) {
            // Construction is timed here along with the adds, so any growth from an empty table
            // counts too.
            tables.push_back(std::make_unique<Table>());
            fill(*tables.back(), keys);
        }
        state.PauseTiming();
        // Destroyed here while the clock is stopped; left to the end of the scope, it would be
        // timed.
        tables.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * batch * state.range(0));
}

// Fills the batch with the clock stopped, then times removing every key in the order it was added,
// so the tables are empty when they are destroyed.
template <class Table> void bm_delete(benchmark::State& state)
{
    const key_set& keys = keys_for(state.range(0));
    const int64_t batch = tables_per_round(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Table>> tables;
        for (int64_t i = 0; i < batch; i++) {
            tables.push_back(std::make_unique<Table>());
            fill(*tables.back(), keys);
        }
        state.ResumeTiming();
        for (auto& table : tables)
            for (const std::string& k : keys.present)
                table->remove(k);
        state.PauseTiming();
        tables.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * batch * state.range(0));
}

// Fills one table before the loop, then times single lookups that cycle through the probes. The
// probe list must not be empty, as the first one is read before the index is checked.
template <class Table> void lookups(benchmark::State& state, const std::vector<std::string>& probes)
{
    Table table;
    fill(table, keys_for(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        // Keeps the compiler from dropping a lookup whose result is unused.
        benchmark::DoNotOptimize(table.get(probes[i]));
        if (++i == probes.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

template <class Table> void bm_hit(benchmark::State& state)
{
    lookups<Table>(state, keys_for(state.range(0)).present);
}

template <class Table> void bm_miss(benchmark::State& state)
{
    lookups<Table>(state, keys_for(state.range(0)).absent);
}

// Registers both tables at the same four sizes; the last statement has no semicolon because the
// use supplies it.
#define HASHKIT_BENCH(op)                                                                          \
    BENCHMARK_TEMPLATE(op, hashkit_table)->Arg(10)->Arg(1000)->Arg(100000)->Arg(1000000);          \
    BENCHMARK_TEMPLATE(op, std_table)->Arg(10)->Arg(1000)->Arg(100000)->Arg(1000000)

HASHKIT_BENCH(bm_add);
HASHKIT_BENCH(bm_hit);
HASHKIT_BENCH(bm_miss);
HASHKIT_BENCH(bm_delete);

} // namespace

BENCHMARK_MAIN();
