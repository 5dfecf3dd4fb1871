// Destruction gives back only what the handle holds.
#include <gtest/gtest.h>

#include <string>

#include "mem_map_capi.h"
#include "mmap_handle.h"
#include "temp_dir.h"
#include "view_registry.h"

namespace {

// Adds a view registry entry by hand and checks that an mmap_handle which never opened, or failed
// to open, leaves its count alone when destroyed. The registry is shared by the tests, so each
// releases what it adds; only the address of this variable is used, as the base of the entry.
char other_view;

TEST(handle_destruction_test, unopened_handle_leaves_anothers_registration_alone)
{
    view_entry* entry = view_registry_add("shared.bin", &other_view, 64);
    ASSERT_NE(entry, nullptr);
    {
        mmap_handle never_opened;
        // The same name as the entry, so a destructor that released by name alone would wrongly
        // drop its count.
        never_opened.set_file_name("shared.bin");
        never_opened.set_map_name("name");
        never_opened.set_last_system_error("old text\r\n");
    }
    EXPECT_EQ(view_registry_find("shared.bin"), entry);
    EXPECT_EQ(entry->ref_count, 1);
    // The count falls from 1 to 0, which empties the table for the tests that follow.
    EXPECT_EQ(view_registry_release("shared.bin", entry), 0);
    EXPECT_EQ(g_view_table, nullptr);
}

TEST(handle_destruction_test, failed_open_takes_no_registration_to_give_back)
{
    const char* name = "no_such_directory/registered.bin";
    view_entry* entry = view_registry_add(name, &other_view, 64);
    ASSERT_NE(entry, nullptr);
    {
        // Write-only never joins, and the file cannot be created there.
        mmap_handle writer;
        writer.set_file_name(name);
        writer.set_mode(0x2);
        EXPECT_EQ(writer.open(0), -10);
    }
    // Still 1 after the block, so neither the failed open nor the destructor touched the entry.
    EXPECT_EQ(entry->ref_count, 1);
    EXPECT_EQ(view_registry_release(name, entry), 0);
}

TEST(handle_destruction_test, close_handles_clears_both_fields)
{
    // Write mode creates an empty file and cannot map it: the failed open
    // leaves the file handle set.
    test_support::temp_dir dir;
    std::string path = dir.path("empty.bin");
    mmap_handle handle;
    handle.set_file_name(path.c_str());
    handle.set_mode(MMAP_MODE_WRITE);
    ASSERT_EQ(handle.open(0), MMAP_ERR_CREATE_MAPPING);
    ASSERT_NE(handle.file_handle(), nullptr);
    handle.close_handles();
    EXPECT_EQ(handle.file_handle(), nullptr);
    EXPECT_EQ(handle.mapping_handle(), nullptr);
}

} // namespace
