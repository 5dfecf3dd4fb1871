// hashkit against std::unordered_map<std::string, void*>: a hit and a miss
// among 10 to 1,000,000 keys. Both tables get the same prepared keys
// (file-name-like, longer than the small-string buffer) in the same
// shuffled order; each cycle is one lookup.
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "cases.h"
#include "hashkit.h"

namespace {

// Times single lookups in two kinds of table through one templated loop, so both pay the same cost
// around the lookup. Each pairing of table with hit or miss becomes a case, run at every key count
// here. A run takes its keys from a cache shared by all cases and fills a table of its own before
// timing starts. The stored values point into the cached keys, so the cache must outlive the
// tables.
const int64_t BENCH_KEY_COUNTS[] = {10, 1000, 100000, 1000000};

struct key_set {
    std::vector<std::string> present; // shuffled
    std::vector<std::string> absent;  // same shape, never added
};

std::string key_of(int64_t i)
{
    // For i = 100 this gives C:\data\set_3\file_100.bin, as 100 % 97 is 3; the file number alone
    // keeps keys distinct.
    return "C:\\data\\set_" + std::to_string(i % 97) + "\\file_" + std::to_string(i) + ".bin";
}

const key_set& keys_for(int64_t n)
{
    static std::map<int64_t, std::unique_ptr<key_set>> cache;
    // The first request for n leaves a null pointer here and fills it; later ones reuse the set.
    // There is no lock, so cases must run on one thread.
    std::unique_ptr<key_set>& slot = cache[n];
    if (!slot) {
        slot = std::make_unique<key_set>();
        for (int64_t i = 0; i < n; i++) {
            slot->present.push_back(key_of(i));
            // Numbers n to 2n - 1, so no absent key equals a present one.
            slot->absent.push_back(key_of(n + i));
        }
        // Seeding with n repeats the same order in every process.
        std::mt19937_64 rng(static_cast<uint64_t>(n));
        std::shuffle(slot->present.begin(), slot->present.end(), rng);
        std::shuffle(slot->absent.begin(), slot->absent.end(), rng);
    }
    return *slot;
}

void* value_for(const std::string& key)
{
    // The key's own characters serve as a value that is never null, so a hit differs from a miss
    // without allocating anything.
    return const_cast<char*>(key.data());
}

struct hashkit_table {
    // Closed by the destructor, so a copy of this struct would close the table twice.
    ht_table* t = ht_open_with_options(64, nullptr, HT_OPTION_COPY_KEYS);
    ~hashkit_table() { ht_close(t); }
    void add(const std::string& k) { ht_add(t, k.c_str(), value_for(k)); }
    void* get(const std::string& k) { return ht_get(t, k.c_str()); }
};

struct std_table {
    std::unordered_map<std::string, void*> m;
    void add(const std::string& k) { m.emplace(k, value_for(k)); }
    void* get(const std::string& k)
    {
        auto it = m.find(k);
        return it != m.end() ? it->second : nullptr;
    }
};

// Lookups of the present keys, or of the absent ones, in turn.
template <class Table> void lookups(benchmark::State& state, bool hits)
{
    const key_set& keys = keys_for(state.range(0));
    Table table;
    for (const std::string& k : keys.present)
        table.add(k);
    const std::vector<std::string>& probes = hits ? keys.present : keys.absent;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.get(probes[i]));
        // Wraps by comparison, sparing the timed loop a division; the count must be at least 1,
        // since probes[0] is read first.
        if (++i == probes.size())
            i = 0;
    }
}

template <class Table> void register_lookups(const char* table)
{
    for (bool hits : {true, false}) {
        std::string name = std::string("hashkit/") + (hits ? "hit/" : "miss/") + table;
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name.c_str(),
                                                                         lookups<Table>, hits);
        for (int64_t n : BENCH_KEY_COUNTS)
            b->Arg(n);
    }
}

} // namespace

void register_hashkit_cases()
{
    register_lookups<hashkit_table>("hashkit");
    register_lookups<std_table>("std");
}
