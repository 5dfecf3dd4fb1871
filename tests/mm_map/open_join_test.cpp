// Handles of one process on one file name share one view, and the view goes
// with the last of them.
#include <gtest/gtest.h>

#include <string.h>

#include "leak_check.h"
#include "open_test_util.h"
#include "temp_dir.h"

using namespace open_test;

namespace {

class open_join_test : public test_support::leak_checked_test {
protected:
    test_support::temp_dir dir;
    std::string file = dir.write_file("data.bin", std::string(4096, 'a') + std::string(4096, 'b'));
};

TEST_F(open_join_test, readers_share_the_view_and_the_last_destroy_unmaps_it)
{
    open_result first = open_handle(file, R);
    ASSERT_EQ(first.status, MMAP_OK);
    owned_handle second(mmap_create_handle());
    mmap_set_file_name(second.get(), file.c_str());
    mmap_set_size(second.get(), 12); // overwritten by the registered size
    ASSERT_EQ(mmap_open(second.get()), MMAP_OK);
    EXPECT_EQ(mmap_get_base_address(second.get()), first.base());
    EXPECT_EQ(mmap_get_size(second.get()), 8192u);

    // The mapper goes first: its file is closed at once, the view stays.
    const char* view = first.base();
    first.handle.reset();
    EXPECT_TRUE(can_open(file, GRW, 0)) << "the first handle's file is closed";
    EXPECT_EQ(view[4096], 'b');
    // The leak check of this test sees the view gone with the second.
}

struct join_case {
    const char* what;
    uint32_t first_mode;
    uint32_t second_mode;
    int32_t second_status;
    bool joins;
};

const join_case join_cases[] = {
    {"reader joins a reader", R, R, MMAP_OK, true},
    {"shared reader joins without deriving a name", R, R | S, MMAP_OK, true},
    {"reader joins a writer's view", R | W, R, MMAP_OK, true},
    {"writer joins a writable view", R | W, R | W, MMAP_OK, true},
    // A writer handed a read-only view would fault at its first write.
    {"writer does not join a read-only view", R, R | W, MMAP_ERR_OPEN_FILE, false},
    {"shared writer does not join a shared read-only view", R | S, R | W | S, MMAP_ERR_OPEN_FILE,
     false},
    // Without the read bit an open never joins; the file is opened again.
    {"write-only opens again and meets the sharing", R | W, W, MMAP_ERR_OPEN_FILE, false},
    {"shared write-only maps a second view", R | W | S, W | S, MMAP_OK, false},
};

TEST_F(open_join_test, who_joins_a_registered_view)
{
    for (const join_case& c : join_cases) {
        SCOPED_TRACE(c.what);
        open_result first = open_handle(file, c.first_mode);
        ASSERT_EQ(first.status, MMAP_OK);
        open_result second = open_handle(file, c.second_mode);
        ASSERT_EQ(second.status, c.second_status) << (second.text() ? second.text() : "");
        if (c.second_status != MMAP_OK)
            continue;
        EXPECT_EQ(second.base() == first.base(), c.joins);
        if (c.joins) {
            EXPECT_EQ(mmap_get_map_name(second.handle.get()), nullptr) << "a join derives no name";
        }
        if (c.second_mode & W) {
            second.base()[0] = 'w';
            EXPECT_EQ(first.base()[0], 'w') << "one file, one memory";
        }
    }
}

TEST_F(open_join_test, a_reader_may_write_through_a_joined_writable_view)
{
    open_result writer = open_handle(file, R | W);
    ASSERT_EQ(writer.status, MMAP_OK);
    open_result reader = open_handle(file, R);
    ASSERT_EQ(reader.status, MMAP_OK);
    reader.base()[1] = 'r';
    EXPECT_EQ(writer.base()[1], 'r');
}

TEST_F(open_join_test, second_view_outlives_the_first_and_both_are_unmapped)
{
    // Either order of destruction: the second view is its handle's alone,
    // the registered one goes with the last registration.
    for (bool mapper_first : {true, false}) {
        SCOPED_TRACE(mapper_first ? "mapper destroyed first" : "second view destroyed first");
        open_result mapper = open_handle(file, R | W | S);
        ASSERT_EQ(mapper.status, MMAP_OK);
        open_result writer = open_handle(file, W | S);
        ASSERT_EQ(writer.status, MMAP_OK);
        ASSERT_NE(writer.base(), mapper.base());
        open_result& survivor = mapper_first ? writer : mapper;
        (mapper_first ? mapper : writer).handle.reset();
        survivor.base()[2] = 's';
        EXPECT_EQ(survivor.base()[4096], 'b');
        // A reader now joins the registered view, whoever is left.
        open_result reader = open_handle(file, R);
        ASSERT_EQ(reader.status, MMAP_OK);
        EXPECT_EQ(reader.base()[2], 's');
    }
}

TEST_F(open_join_test, different_path_strings_are_different_keys)
{
    std::string other_spelling = dir.root() + test_support::TEST_SUPPORT_PATH_SEPARATOR + "." +
                                 test_support::TEST_SUPPORT_PATH_SEPARATOR + "data.bin";
    open_result first = open_handle(file, R);
    ASSERT_EQ(first.status, MMAP_OK);
    EXPECT_EQ(open_handle(other_spelling, R).status, MMAP_ERR_OPEN_FILE)
        << "not a join: the file is opened again, without sharing";
    first.handle.reset();

    open_result shared = open_handle(file, R | S);
    open_result other = open_handle(other_spelling, R | S);
    ASSERT_EQ(shared.status, MMAP_OK);
    ASSERT_EQ(other.status, MMAP_OK);
    EXPECT_NE(other.base(), shared.base());
    EXPECT_STRNE(mmap_get_map_name(other.handle.get()), mmap_get_map_name(shared.handle.get()));
}

TEST_F(open_join_test, a_later_name_change_releases_the_registration_it_took)
{
    open_result first = open_handle(file, R);
    ASSERT_EQ(first.status, MMAP_OK);
    open_result second = open_handle(file, R);
    ASSERT_EQ(second.status, MMAP_OK);
    // Renamed twice, once to its own string: the key stays with the registration.
    mmap_set_file_name(second.handle.get(), "another name entirely");
    mmap_set_file_name(second.handle.get(), mmap_get_file_name(second.handle.get()));
    EXPECT_STREQ(mmap_get_file_name(second.handle.get()), "another name entirely");
    second.handle.reset();
    EXPECT_EQ(first.base()[0], 'a') << "the registration under the old name was given back";
}

TEST_F(open_join_test, memory_without_a_file_is_never_joined)
{
    open_result a = open_handle(nullptr, nullptr, 4096, R | W);
    open_result b = open_handle(nullptr, nullptr, 4096, R | W);
    ASSERT_EQ(a.status, MMAP_OK);
    ASSERT_EQ(b.status, MMAP_OK);
    EXPECT_NE(a.base(), b.base());
    strcpy(a.base(), "a");
    EXPECT_EQ(b.base()[0], '\0');
    // Each is unmapped with its own handle: the leak check sees none left.
}

} // namespace
