// The table built with a hash under which keys collide (colliding_hash.h):
// every lookup then walks a long run of slots whose hashes agree, and only
// the keys' lengths and bytes can tell the entries apart.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hashkit.h"
#include "table_churn.h"

namespace {

// For each length up to 40, a key of that length and one variant for each
// of its bytes: keys that differ in the first, a middle or the last byte,
// and shorter keys that are prefixes of longer ones of the same parity.
std::vector<std::string> colliding_keys()
{
    std::vector<std::string> keys;
    for (size_t length = 0; length <= 40; length++) {
        std::string base;
        for (size_t i = 0; i < length; i++)
            base += static_cast<char>('a' + i % 26);
        keys.push_back(base);
        for (size_t i = 0; i < length; i++) {
            std::string variant = base;
            variant[i] = 'Z';
            keys.push_back(variant);
        }
    }
    return keys;
}

void* value_of(size_t i)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(i) + 1);
}

TEST(hashkit_collisions, keys_that_share_a_hash_are_told_apart_by_length_and_every_byte)
{
    const std::vector<std::string> keys = colliding_keys();
    ht_table* t = ht_open_with_options(8, nullptr, HT_OPTION_COPY_KEYS);
    ASSERT_NE(t, nullptr);
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(ht_add(t, keys[i].c_str(), value_of(i)), HT_OK) << '"' << keys[i] << '"';
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(ht_get(t, std::string(keys[i]).c_str()), value_of(i)) << '"' << keys[i] << '"';
    // Two changed bytes make a key that was never added, of every length.
    for (size_t length = 2; length <= 40; length++) {
        std::string absent = keys[length * (length + 1) / 2];
        absent[0] = absent[length - 1] = 'Z';
        ASSERT_EQ(ht_get(t, absent.c_str()), nullptr) << '"' << absent << '"';
    }
    for (size_t i = 0; i < keys.size(); i += 2)
        ASSERT_EQ(ht_delete(t, keys[i].c_str()), HT_OK) << '"' << keys[i] << '"';
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(ht_get(t, keys[i].c_str()), i % 2 ? value_of(i) : nullptr)
            << '"' << keys[i] << '"';
    ht_close(t);
}

// Deletes move later entries of a run back; here every key is in one of
// two runs.
TEST(hashkit_collisions, agree_with_a_reference_map_under_random_churn)
{
    ht_table* t = ht_open_with_options(8, nullptr, HT_OPTION_COPY_KEYS);
    ASSERT_NE(t, nullptr);
    expect_agreement_under_churn(t, colliding_keys(), 20000, 2026);
    ht_close(t);
}

} // namespace
