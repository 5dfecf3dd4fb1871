// Random adds, deletes and lookups over a fixed set of keys, each answer
// checked against a std::unordered_map. A small key set keeps probe runs
// long and crowded, which is where moving entries back on delete can go
// wrong.
#ifndef HASHKIT_TABLE_CHURN_H
#define HASHKIT_TABLE_CHURN_H

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "hashkit.h"

inline void expect_agreement_under_churn(ht_table* t, const std::vector<std::string>& keys,
                                         int steps, unsigned seed)
{
    std::mt19937 rng(seed);
    std::unordered_map<std::string, void*> model;
    std::uniform_int_distribution<size_t> pick_key(0, keys.size() - 1);
    std::uniform_int_distribution<int> pick_op(0, 2);
    uintptr_t next_value = 1;
    for (int step = 0; step < steps; step++) {
        const std::string& key = keys[pick_key(rng)];
        bool present = model.count(key) != 0;
        switch (pick_op(rng)) {
        case 0: {
            void* value = reinterpret_cast<void*>(next_value++);
            ASSERT_EQ(ht_add(t, key.c_str(), value), present ? HT_ERR_EXISTS : HT_OK) << step;
            model.emplace(key, value);
            break;
        }
        case 1:
            ASSERT_EQ(ht_delete(t, key.c_str()), present ? HT_OK : HT_ERR_NOT_FOUND) << step;
            model.erase(key);
            break;
        default:
            ASSERT_EQ(ht_get(t, key.c_str()), present ? model[key] : nullptr) << step;
            break;
        }
        ASSERT_EQ(ht_get_number_of_elements(t), model.size()) << step;
    }
    for (const auto& entry : model)
        ASSERT_EQ(ht_get(t, entry.first.c_str()), entry.second);
}

#endif
