// What each mode asks of the kernel, seen through what the kernel then allows,
// and the status and text of every way an open can fail.
#include <gtest/gtest.h>

#include <string.h>

#include "leak_check.h"
#include "open_test_util.h"
#include "temp_dir.h"

using namespace open_test;

namespace {

// Derives from the leak check, so a test passes only if its views are gone when its handles are.
// Handles are therefore locals of each test, destroyed before the fixture's teardown runs.
class open_modes_test : public test_support::leak_checked_test {
protected:
    // gtest builds a new fixture for each test, so file names need to differ only within one test.
    test_support::temp_dir dir;
};

// One row of the table below: how to open, and what must follow. A size of 0 asks for the whole
// file, which is 8192 bytes in the rows where the file exists beforehand.
struct mode_case {
    const char* what;
    uint32_t mode;
    bool file_exists;
    uint32_t size;
    int32_t status;
    bool writable_view;
    // What a second opener gets while the handle lives (file left existing).
    bool read_shared_ok;  // GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE
    // Differs from read_shared_ok only for read+shared: that handle shares reading but not
    // writing, so a second reader gets in and a second writer does not.
    bool write_shared_ok; // GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE
};

// In the last two rows the open itself creates the file, and only the mapping of its 0 bytes, or
// with no access, is refused.
const mode_case mode_cases[] = {
    {"read", R, true, 0, MMAP_OK, false, false, false},
    {"read+write", R | W, true, 0, MMAP_OK, true, false, false},
    {"read+shared", R | S, true, 0, MMAP_OK, false, true, false},
    {"write+shared", W | S, true, 0, MMAP_OK, true, true, true},
    {"read+write+shared", R | W | S, true, 0, MMAP_OK, true, true, true},
    {"write creates the file", W, false, 4096, MMAP_OK, true, false, false},
    {"write on a new empty file", W, false, 0, MMAP_ERR_CREATE_MAPPING, false, false, false},
    {"mode 0 creates, then protection 0", 0, false, 0, MMAP_ERR_CREATE_MAPPING, false, false,
     false},
};

TEST_F(open_modes_test, each_mode_claims_what_it_asks_for)
{
    // c must stay a reference: the row number below is the distance of its address from the start
    // of the table, giving mode_0 to mode_7. A copy would have an unrelated address.
    for (const mode_case& c : mode_cases) {
        SCOPED_TRACE(c.what);
        std::string name = "mode_" + std::to_string(&c - mode_cases);
        std::string path = dir.path(name);
        if (c.file_exists)
            dir.write_file(name, std::string(8192, 'x'));
        {
            // r lives in a block of its own, so that the handle is destroyed before the exclusive
            // open after it. With r still alive, that open would be refused.
            open_result r = open_handle(path, c.mode, c.size);
            ASSERT_EQ(r.status, c.status) << (r.text() ? r.text() : "");
            if (c.status == MMAP_OK) {
                ASSERT_NE(r.base(), nullptr);
                // The whole-file rows report 8192, the size written above; the row that creates
                // its file reports the 4096 it asked for.
                EXPECT_EQ(r.size(), c.size ? c.size : 8192u);
                // Writing through a read-only view would fault and end the whole program, so those
                // rows only read the byte that the file was filled with.
                if (c.writable_view)
                    r.base()[0] = 'w';
                else
                    EXPECT_EQ(r.base()[0], 'x');
            } else {
                EXPECT_NE(r.text(), nullptr);
                EXPECT_EQ(r.base(), nullptr);
            }
            // Failed opens keep the file until destruction too.
            EXPECT_EQ(can_open(path, GR, SHARE_RW), c.read_shared_ok);
            EXPECT_EQ(can_open(path, GRW, SHARE_RW), c.write_shared_ok);
            // A reader that shares only reading can never meet a writer.
            EXPECT_FALSE(can_open(path, GR, SHARE_R) && (c.mode & W));
        }
        EXPECT_TRUE(can_open(path, GRW, 0)) << "destruction closed the file";
        if (!c.file_exists) {
            // A created file has the size asked for: 4096 where it was mapped, 0 where the mapping
            // failed. A failed open does not remove the file it made.
            EXPECT_EQ(test_support::file_size(path), c.size);
        } else if (c.writable_view) {
            EXPECT_EQ(test_support::read_file(path)[0], 'w') << "written through the view";
        }
    }
}

TEST_F(open_modes_test, read_shared_handles_let_other_readers_in)
{
    std::string path = dir.write_file("shared_read", "contents");
    open_result r = open_handle(path, R | S);
    ASSERT_EQ(r.status, MMAP_OK);
    // An opener that shares only reading is refused while someone holds write access, so its
    // success also shows that the handle asked for reading alone.
    EXPECT_TRUE(can_open(path, GR, SHARE_R));
    EXPECT_FALSE(can_open(path, GRW, SHARE_RW));
}

TEST_F(open_modes_test, read_mode_on_a_missing_file_fails_and_creates_nothing)
{
    std::string path = dir.path("missing");
    open_result r = open_handle(path, R);
    EXPECT_EQ(r.status, MMAP_ERR_OPEN_FILE);
    ASSERT_NE(r.text(), nullptr);
    EXPECT_GT(strlen(r.text()), 0u);
    EXPECT_FALSE(can_open(path, GR, SHARE_RW));
}

TEST_F(open_modes_test, shared_mode_without_any_name_fails_without_text)
{
    // An empty map name is no name: nobody else could open the memory.
    for (const char* map_name : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(map_name == nullptr ? "no map name" : "empty map name");
        open_result r = open_handle(nullptr, map_name, 4096, R | W | S);
        EXPECT_EQ(r.status, MMAP_ERR_NO_NAME);
        EXPECT_EQ(r.text(), nullptr);
        EXPECT_EQ(r.base(), nullptr);
        // The refusal leaves the handle's settings as they were, the size here and the map name
        // below, with null and "" still told apart.
        EXPECT_EQ(r.size(), 4096u);
        const char* kept = mmap_get_map_name(r.handle.get());
        EXPECT_EQ(kept == nullptr, map_name == nullptr);
        if (kept != nullptr) {
            EXPECT_STREQ(kept, "");
        }
    }
}

// A file lends its size when none is given, but memory without a file has none to lend, so 0
// reaches the mapping and is refused there, named or not, shared or not.
TEST_F(open_modes_test, page_file_memory_of_size_zero_is_refused)
{
    std::string name = unique_map_name("size0");
    struct {
        const char* map_name;
        uint32_t mode;
    } cases[] = {{name.c_str(), R | W | S}, {nullptr, R | W}, {name.c_str(), R | W}};
    for (const auto& c : cases) {
        open_result r = open_handle(nullptr, c.map_name, 0, c.mode);
        EXPECT_EQ(r.status, MMAP_ERR_CREATE_MAPPING);
        EXPECT_NE(r.text(), nullptr);
    }
}

// Each mode is tried with and without a file. The map name is given throughout, because a shared
// mode without file and name would stop earlier with MMAP_ERR_NO_NAME and no text.
TEST_F(open_modes_test, a_mode_without_read_or_write_is_named_in_the_text)
{
    const char* expected =
        "The mode has neither MMAP_MODE_READ nor MMAP_MODE_WRITE: there is nothing to map with.";
    std::string name = unique_map_name("protection0");
    std::string path = dir.write_file("protection0", "contents");
    // 0x4 and 0x200 are no mode bits: they give no access either.
    for (uint32_t mode : {S, 0u, 0x4u, 0x200u | S}) {
        SCOPED_TRACE(mode);
        for (const char* file : {static_cast<const char*>(nullptr), path.c_str()}) {
            // Destroyed at the end of each round, which matters for the file: modes 0 and 0x4 do
            // not share it, so a handle left over would block the next open.
            open_result r = open_handle(file, name.c_str(), 4096, mode);
            EXPECT_EQ(r.status, MMAP_ERR_CREATE_MAPPING);
            ASSERT_NE(r.text(), nullptr);
            EXPECT_STREQ(r.text(), expected);
        }
    }
}

TEST_F(open_modes_test, derived_map_name_turns_backslashes_into_underscores)
{
    std::string path = dir.write_file("a.b_x.dat", std::string(100, 'd'));
    std::string empty = dir.write_file("empty.dat", "");
    for (const std::string& file : {path, empty}) {
        // Only backslashes change: dir\a.b_x.dat gives dir_a.b_x.dat, with its dots and its own
        // underscore kept. A path without backslashes is its own map name.
        std::string expected = file;
        for (char& ch : expected)
            if (ch == '\\')
                ch = '_';
        // Derived once the file is open, and kept whatever the outcome: an
        // empty file cannot be mapped.
        open_result r = open_handle(file, R | S);
        EXPECT_EQ(r.status, file == path ? MMAP_OK : MMAP_ERR_CREATE_MAPPING);
        ASSERT_NE(mmap_get_map_name(r.handle.get()), nullptr);
        EXPECT_EQ(std::string(mmap_get_map_name(r.handle.get())), expected);
    }
}

TEST_F(open_modes_test, map_name_set_without_shared_mode_is_still_given)
{
    std::string path = dir.write_file("named", std::string(4096, 'n'));
    std::string name = unique_map_name("unshared");
    // The keep flag is needed here: without it no handle to the mapping object would stay, and the
    // name would be gone before the second open.
    open_result owner = open_handle(path.c_str(), name.c_str(), 0, R, MMAP_OPEN_KEEP_MAPPING);
    ASSERT_EQ(owner.status, MMAP_OK);
    EXPECT_FALSE(can_open(path, GR, SHARE_RW)) << "opened without sharing";
    // The page-file call with the same name hands back the file's object.
    open_result by_name = open_handle(nullptr, name.c_str(), 4096, R);
    ASSERT_EQ(by_name.status, MMAP_OK);
    // New memory would read as zero, so the 'n' can only come from the file's object.
    EXPECT_EQ(by_name.base()[0], 'n');
    EXPECT_STREQ(mmap_get_map_name(owner.handle.get()), name.c_str());
}

TEST_F(open_modes_test, keep_flag_keeps_the_mapping_handle_until_destruction)
{
    std::string name = unique_map_name("keep");
    {
        open_result kept = open_handle(nullptr, name.c_str(), 4096, R | W | S,
                                       MMAP_OPEN_KEEP_MAPPING);
        ASSERT_EQ(kept.status, MMAP_OK);
        strcpy(kept.base(), "kept");
        // The name lives while the kept handle does.
        open_result other = open_handle(nullptr, name.c_str(), 4096, R | W | S);
        ASSERT_EQ(other.status, MMAP_OK);
        EXPECT_STREQ(other.base(), "kept");
    }
    // Neither value asks to keep the mapping: 0x2 must behave just as 0 does.
    struct {
        uint32_t flags;
    } cases[] = {{0}, {0x2}};
    for (const auto& c : cases) {
        // Without the flag no handle to the object stays, so the name dies
        // with the open and the next open of it gets new, zeroed memory.
        open_result dropped = open_handle(nullptr, name.c_str(), 4096, R | W | S, c.flags);
        ASSERT_EQ(dropped.status, MMAP_OK);
        strcpy(dropped.base(), "dropped");
        // dropped is still open and its view still mapped at this point, which shows that a view
        // alone does not keep the name alive.
        open_result fresh = open_handle(nullptr, name.c_str(), 4096, R | W | S);
        ASSERT_EQ(fresh.status, MMAP_OK);
        EXPECT_EQ(fresh.base()[0], '\0');
    }
}

TEST_F(open_modes_test, file_of_4_gib_or_more_needs_an_explicit_size)
{
    // The file has 4294967312 bytes, 16 more than 32 bits can count. Cut to 32 bits its size would
    // be 16, and the open would quietly map just that. The cast comes before the shift because
    // shifting a 32-bit int by 32 is undefined.
    std::string path = dir.make_sparse_file("huge", (uint64_t(1) << 32) + 16);
    open_result whole = open_handle(path, R);
    EXPECT_EQ(whole.status, MMAP_ERR_FILE_SIZE);
    ASSERT_NE(whole.text(), nullptr);
    EXPECT_EQ(whole.base(), nullptr);
    // The failed handle still holds the file without sharing, so it has to go before the next
    // open.
    whole.handle.reset();

    open_result part = open_handle(path, R, 16);
    ASSERT_EQ(part.status, MMAP_OK) << part.text();
    EXPECT_EQ(part.size(), 16u);
    // The last byte of the part asked for; a sparse file reads as zeros where nothing was written.
    EXPECT_EQ(part.base()[15], '\0');
}

TEST_F(open_modes_test, existing_named_object_smaller_than_asked_is_refused)
{
    std::string name = unique_map_name("smaller");
    // Kept, so that the name still leads to this 4096-byte object when the opens below ask for it.
    open_result small = open_handle(nullptr, name.c_str(), 4096, R | W | S, MMAP_OPEN_KEEP_MAPPING);
    ASSERT_EQ(small.status, MMAP_OK);
    open_result large = open_handle(nullptr, name.c_str(), 65536, R | W | S);
    EXPECT_EQ(large.status, MMAP_ERR_MAP_VIEW);
    EXPECT_EQ(large.base(), nullptr);
    ASSERT_NE(large.text(), nullptr);
    // The text must tell the size the object really has, not just that 65536 was too much.
    EXPECT_NE(std::string(large.text()).find("4096"), std::string::npos) << large.text();

    // The refused open does no harm to the object: asking for its true size still works.
    open_result same = open_handle(nullptr, name.c_str(), 4096, R | W | S);
    EXPECT_EQ(same.status, MMAP_OK);
}

TEST_F(open_modes_test, a_failed_open_can_be_tried_again)
{
    // Write mode creates an empty file and cannot map it; the same handle
    // holds that file without sharing, so a second try must give it back
    // first.
    std::string path = dir.path("retry.bin");
    owned_handle h(mmap_create_handle());
    mmap_set_file_name(h.get(), path.c_str());
    mmap_set_mode(h.get(), W);
    EXPECT_EQ(mmap_open(h.get()), MMAP_ERR_CREATE_MAPPING);
    // The first try failed for want of a size: the new file had 0 bytes to map. With 4096 set, the
    // file can grow to fit the view.
    mmap_set_size(h.get(), 4096);
    ASSERT_EQ(mmap_open(h.get()), MMAP_OK) << mmap_get_last_system_error(h.get());
    EXPECT_NE(mmap_get_base_address(h.get()), nullptr);
}

TEST_F(open_modes_test, open_of_an_open_handle_changes_nothing)
{
    std::string path = dir.write_file("twice", std::string(4096, 't'));
    open_result first = open_handle(path, R);
    ASSERT_EQ(first.status, MMAP_OK);
    void* base = first.base();
    EXPECT_EQ(mmap_open(first.handle.get()), MMAP_OK);
    EXPECT_EQ(first.base(), base);
    // A second registration would keep the view mapped after both handles
    // are gone, which the leak check reports.
    open_result joiner = open_handle(path, R);
    // Counted through: first and joiner make two registrations, and their two destructions release
    // both. Had the repeated open above added a third, one would remain and the view with it.
    EXPECT_EQ(joiner.base(), base);
}

// Callers must judge an open by its status: a text that is present may stem from an earlier
// failure.
TEST_F(open_modes_test, a_success_keeps_an_earlier_error_text)
{
    std::string path = dir.path("later.bin");
    owned_handle h(mmap_create_handle());
    mmap_set_file_name(h.get(), path.c_str());
    // No mode was set, and the default does not create a missing file. The file written below is
    // therefore what makes the second try succeed.
    EXPECT_EQ(mmap_open(h.get()), MMAP_ERR_OPEN_FILE);
    // Copied into a string, since the text belongs to the handle and the next open works on that
    // same handle.
    std::string text = mmap_get_last_system_error(h.get());
    dir.write_file("later.bin", "now it exists");
    ASSERT_EQ(mmap_open(h.get()), MMAP_OK);
    ASSERT_NE(mmap_get_last_system_error(h.get()), nullptr);
    EXPECT_EQ(text, mmap_get_last_system_error(h.get()));
}

} // namespace
