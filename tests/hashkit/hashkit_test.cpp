// The table's contract as its callers rely on it: keys by content, ownership
// of keys and values, exact counts, refusals that leave the table alone, and
// lookups that stay right while the table grows and entries move on delete.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hashkit.h"
#include "table_churn.h"

namespace {

std::vector<void*> g_released;

void record_release(void* value)
{
    g_released.push_back(value);
}

// Values are addresses of these cells, never dereferenced by the table.
int g_cells[8];
void* cell(int i)
{
    return &g_cells[i];
}

class hashkit_table : public ::testing::Test {
protected:
    void SetUp() override { g_released.clear(); }
    void TearDown() override { ht_close(t); }

    ht_table* t = ht_open_with_options(64, record_release, HT_OPTION_COPY_KEYS);
};

std::string key_of(int i)
{
    return "C:\\data\\file_" + std::to_string(i) + ".bin";
}

TEST_F(hashkit_table, finds_by_content_and_keeps_its_own_key_copy)
{
    ASSERT_NE(t, nullptr);
    char* key = static_cast<char*>(std::malloc(16));
    std::strcpy(key, "C:\\trace.bin");
    ASSERT_EQ(ht_add(t, key, cell(0)), HT_OK);
    std::memset(key, 'x', 12); // a copied key must not notice
    std::free(key);

    std::string probe = "C:\\trace.bin";
    EXPECT_EQ(ht_get(t, probe.c_str()), cell(0));
    EXPECT_EQ(ht_get(t, "c:\\trace.bin"), nullptr); // letter case counts
    EXPECT_EQ(ht_get(t, "C:\\trace.bi"), nullptr);
    EXPECT_EQ(ht_get(t, "C:\\trace.bin "), nullptr);

    ASSERT_EQ(ht_add(t, "", cell(1)), HT_OK); // the empty key is a key
    EXPECT_EQ(ht_get(t, ""), cell(1));
    EXPECT_EQ(ht_delete(t, std::string("C:\\trace.bin").c_str()), HT_OK);
    EXPECT_EQ(ht_get(t, probe.c_str()), nullptr);
    EXPECT_EQ(ht_get(t, ""), cell(1));
}

TEST(hashkit_borrowed_keys, are_matched_by_content_and_never_freed)
{
    // String literals: freeing one at delete or close would crash.
    ht_table* t = ht_open_with_options(8, nullptr, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(ht_add(t, "alpha", cell(0)), HT_OK);
    ASSERT_EQ(ht_add(t, "beta", cell(1)), HT_OK);
    EXPECT_EQ(ht_get(t, std::string("alpha").c_str()), cell(0));
    EXPECT_EQ(ht_delete(t, std::string("alpha").c_str()), HT_OK);
    EXPECT_EQ(ht_get_number_of_elements(t), 1u);
    ht_close(t);
}

TEST_F(hashkit_table, releases_values_on_delete_and_close_only)
{
    ASSERT_EQ(ht_add(t, "a", cell(0)), HT_OK);
    ASSERT_EQ(ht_add(t, "b", cell(1)), HT_OK);
    ASSERT_EQ(ht_add(t, "c", nullptr), HT_OK);
    EXPECT_EQ(ht_get_number_of_elements(t), 3u);

    EXPECT_EQ(ht_delete(t, "a"), HT_OK);
    EXPECT_EQ(g_released, std::vector<void*>{cell(0)});
    EXPECT_EQ(ht_get_number_of_elements(t), 2u);

    EXPECT_EQ(ht_delete(t, "a"), HT_ERR_NOT_FOUND);
    EXPECT_EQ(ht_add(t, "b", cell(2)), HT_ERR_EXISTS);
    EXPECT_EQ(g_released.size(), 1u); // neither a miss nor a refusal releases

    ht_close(t);
    t = nullptr;
    ASSERT_EQ(g_released.size(), 3u);
    EXPECT_NE(std::find(g_released.begin(), g_released.end(), cell(1)), g_released.end());
    EXPECT_NE(std::find(g_released.begin(), g_released.end(), nullptr), g_released.end());
}

TEST_F(hashkit_table, existing_key_is_refused_and_the_first_entry_kept)
{
    ASSERT_EQ(ht_add(t, "k", cell(0)), HT_OK);
    EXPECT_EQ(ht_add(t, std::string("k").c_str(), cell(1)), HT_ERR_EXISTS);
    EXPECT_EQ(ht_get(t, "k"), cell(0));
    EXPECT_EQ(ht_get_number_of_elements(t), 1u);
    EXPECT_TRUE(g_released.empty());
}

TEST_F(hashkit_table, delete_then_add_again_stores_the_new_value)
{
    ASSERT_EQ(ht_add(t, "k", cell(0)), HT_OK);
    ASSERT_EQ(ht_delete(t, "k"), HT_OK);
    EXPECT_EQ(ht_get_number_of_elements(t), 0u);
    ASSERT_EQ(ht_add(t, "k", cell(1)), HT_OK);
    EXPECT_EQ(ht_get(t, "k"), cell(1));
    EXPECT_EQ(ht_get_number_of_elements(t), 1u);
}

TEST_F(hashkit_table, null_key_is_refused_without_touching_named_keys)
{
    ASSERT_EQ(ht_add(t, "named", cell(0)), HT_OK);
    EXPECT_EQ(ht_get(t, nullptr), nullptr);
    EXPECT_NE(ht_add(t, nullptr, cell(1)), HT_OK);
    EXPECT_NE(ht_delete(t, nullptr), HT_OK);
    EXPECT_EQ(ht_get(t, nullptr), nullptr);
    EXPECT_EQ(ht_get(t, "named"), cell(0));
    EXPECT_EQ(ht_get_number_of_elements(t), 1u);
    EXPECT_TRUE(g_released.empty()); // the refused value stays the caller's
}

TEST(hashkit_null_table, every_call_answers_its_failure_value)
{
    EXPECT_EQ(ht_get(nullptr, "k"), nullptr);
    EXPECT_NE(ht_add(nullptr, "k", cell(0)), HT_OK);
    EXPECT_NE(ht_delete(nullptr, "k"), HT_OK);
    EXPECT_EQ(ht_get_number_of_elements(nullptr), 0u);
    ht_close(nullptr);
}

TEST(hashkit_open, refuses_unknown_options_and_oversized_starts)
{
    struct open_case {
        uint32_t buckets;
        uint32_t options;
        bool opens;
    };
    const open_case cases[] = {
        {0, 0, true},
        {1, HT_OPTION_COPY_KEYS, true},
        {1000, HT_OPTION_COPY_KEYS, true},
        {64, 0x2, false},
        {64, HT_OPTION_COPY_KEYS | 0x80000000u, false},
        {0x80000001u, HT_OPTION_COPY_KEYS, false},
        {0xFFFFFFFFu, 0, false},
    };
    // Kept alive for the tables that borrow their keys.
    std::vector<std::string> keys;
    for (int i = 0; i < 100; i++)
        keys.push_back(key_of(i));
    for (const open_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "buckets " << c.buckets << " options " << c.options);
        ht_table* t = ht_open_with_options(c.buckets, nullptr, c.options);
        EXPECT_EQ(t != nullptr, c.opens);
        if (t != nullptr) {
            // A table opened small still takes more entries than it had slots.
            for (const std::string& k : keys)
                ASSERT_EQ(ht_add(t, k.c_str(), cell(0)), HT_OK);
            EXPECT_EQ(ht_get_number_of_elements(t), 100u);
            EXPECT_EQ(ht_get(t, key_of(99).c_str()), cell(0));
        }
        ht_close(t);
    }
}

TEST_F(hashkit_table, grows_to_many_keys_and_finds_all_after_deletes)
{
    constexpr int count = 200000;
    std::vector<std::string> keys;
    keys.reserve(count);
    for (int i = 0; i < count; i++)
        keys.push_back(key_of(i));
    // The value is the key's index, so a lookup that lands on the wrong
    // entry shows.
    auto value_of = [](int i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i) + 1); };
    for (int i = 0; i < count; i++)
        ASSERT_EQ(ht_add(t, keys[i].c_str(), value_of(i)), HT_OK) << i;
    ASSERT_EQ(ht_get_number_of_elements(t), static_cast<uint32_t>(count));
    for (int i = 0; i < count; i++)
        ASSERT_EQ(ht_get(t, keys[i].c_str()), value_of(i)) << i;
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(ht_get(t, key_of(count + i).c_str()), nullptr);

    for (int i = 0; i < count; i += 2)
        ASSERT_EQ(ht_delete(t, keys[i].c_str()), HT_OK) << i;
    EXPECT_EQ(ht_get_number_of_elements(t), static_cast<uint32_t>(count / 2));
    for (int i = 0; i < count; i++)
        ASSERT_EQ(ht_get(t, keys[i].c_str()), i % 2 ? value_of(i) : nullptr) << i;
    for (int i = 0; i < count; i += 2)
        ASSERT_EQ(ht_add(t, keys[i].c_str(), value_of(i)), HT_OK) << i;
    for (int i = 0; i < count; i++)
        ASSERT_EQ(ht_get(t, keys[i].c_str()), value_of(i)) << i;
    EXPECT_EQ(ht_get_number_of_elements(t), static_cast<uint32_t>(count));
}

// Copies of short and long keys are kept in different places; whichever
// entry goes first, the others keep their own keys, and a key added after
// it is kept apart from them.
TEST_F(hashkit_table, copied_keys_of_any_length_outlive_the_removal_of_others)
{
    std::vector<std::string> keys;
    for (size_t length : {127u, 128u, 1u, 126u, 129u, 4096u, 0u})
        keys.push_back(std::string(length, static_cast<char>('a' + keys.size())));
    auto value_of = [](size_t i) { return reinterpret_cast<void*>(i + 1); };
    for (size_t first = 0; first < keys.size(); first++) {
        for (size_t i = 0; i < keys.size(); i++)
            ASSERT_EQ(ht_add(t, std::string(keys[i]).c_str(), value_of(i)), HT_OK) << i;
        ASSERT_EQ(ht_delete(t, keys[first].c_str()), HT_OK);
        ASSERT_EQ(ht_add(t, "later", value_of(99)), HT_OK);
        for (size_t i = 0; i < keys.size(); i++)
            EXPECT_EQ(ht_get(t, keys[i].c_str()), i == first ? nullptr : value_of(i)) << i;
        EXPECT_EQ(ht_get(t, "later"), value_of(99));
        for (size_t i = 0; i < keys.size(); i++) {
            if (i != first) {
                ASSERT_EQ(ht_delete(t, keys[i].c_str()), HT_OK) << i;
            }
        }
        ASSERT_EQ(ht_delete(t, "later"), HT_OK);
        ASSERT_EQ(ht_get_number_of_elements(t), 0u);
    }
}

TEST_F(hashkit_table, agrees_with_a_reference_map_under_random_churn)
{
    std::vector<std::string> keys;
    for (int i = 0; i < 500; i++)
        keys.push_back(key_of(i));
    expect_agreement_under_churn(t, keys, 100000, 12345);
}

} // namespace
