// The registry of views: counts, the table's life, keys by content.
#include <gtest/gtest.h>

#include <string>

#include "view_registry.h"

namespace {

// Registers the addresses of two plain variables as views, since these tests need distinct
// pointers and no mapping. An add creates an entry or counts on an existing one, a join counts,
// and a release takes one off; at zero the entry goes, and with the last entry the table. The
// table is a global shared by the tests, so each test has to release as often as it added or
// joined, which TearDown checks.
char view_a, view_b;

class view_registry_test : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(g_view_table, nullptr) << "a test left entries behind"; }
};

TEST_F(view_registry_test, find_without_table_or_entry_changes_nothing)
{
    EXPECT_EQ(view_registry_find("a"), nullptr);
    // A mere lookup must not create the table, as no release would follow to close it.
    EXPECT_EQ(g_view_table, nullptr);

    view_entry* entry = view_registry_add("a", &view_a, 10);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(view_registry_find("b"), nullptr);
    EXPECT_EQ(view_registry_find("a"), entry);
    EXPECT_EQ(entry->ref_count, 1);
    EXPECT_EQ(view_registry_release("a", entry), 0);
}

TEST_F(view_registry_test, second_add_and_join_count_and_keep_the_first_view)
{
    view_entry* entry = view_registry_add("file", &view_a, 10);
    ASSERT_NE(entry, nullptr);
    // The count goes from 1 to 2 here and to 3 with the join. The second address and size are
    // dropped, so the entry still says view_a and 10.
    EXPECT_EQ(view_registry_add("file", &view_b, 20), entry);
    view_registry_join(view_registry_find("file"));
    EXPECT_EQ(entry->base_address, &view_a);
    EXPECT_EQ(entry->size, 10u);
    EXPECT_EQ(entry->ref_count, 3);

    EXPECT_EQ(view_registry_release("file", entry), 2);
    EXPECT_EQ(view_registry_release("file", entry), 1);
    // The entry stays findable while one registration is left.
    EXPECT_EQ(view_registry_find("file"), entry);
    EXPECT_EQ(view_registry_release("file", entry), 0);
    EXPECT_EQ(view_registry_find("file"), nullptr);
    EXPECT_EQ(g_view_table, nullptr) << "the release of the last entry closes the table";
}

TEST_F(view_registry_test, table_closes_with_its_last_entry_and_is_created_anew)
{
    view_entry* one = view_registry_add("one", &view_a, 1);
    ht_table* first_table = g_view_table;
    view_entry* two = view_registry_add("two", &view_b, 2);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(g_view_table, first_table);
    EXPECT_EQ(view_registry_release("one", one), 0);
    EXPECT_NE(g_view_table, nullptr) << "an entry is left";
    EXPECT_EQ(view_registry_find("two")->base_address, &view_b);
    EXPECT_EQ(view_registry_release("two", two), 0);
    EXPECT_EQ(g_view_table, nullptr);

    view_entry* three = view_registry_add("three", &view_a, 3);
    ASSERT_NE(three, nullptr);
    EXPECT_NE(g_view_table, nullptr);
    EXPECT_EQ(view_registry_release("three", three), 0);
}

TEST_F(view_registry_test, keys_match_by_content_and_outlive_the_callers_string)
{
    // On the heap, so that the string can be destroyed while its entry lives; a table that kept
    // the caller's pointer would then compare freed memory.
    std::string* key = new std::string("C:\\data\\trace.bin");
    view_entry* entry = view_registry_add(key->c_str(), &view_a, 5);
    ASSERT_NE(entry, nullptr);
    delete key; // the handle that registered is gone; its string with it

    std::string other("C:\\data\\trace.bin");
    EXPECT_EQ(view_registry_find(other.c_str()), entry);
    EXPECT_EQ(view_registry_find("c:\\data\\trace.bin"), nullptr) << "keys are case-sensitive";
    EXPECT_EQ(view_registry_release(other.c_str(), entry), 0);
    EXPECT_EQ(view_registry_find(other.c_str()), nullptr);
}

} // namespace
