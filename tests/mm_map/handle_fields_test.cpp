// The handle functions of the exported interface: fields, copies, ownership.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <memory>
#include <string>

#include "mem_map_capi.h"
#include "owned_handle.h"

namespace {

using test_support::owned_handle;

owned_handle make_handle()
{
    owned_handle h(mmap_create_handle());
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void; a null
    // handle is therefore reported and still returned.
    EXPECT_NE(h, nullptr);
    return h;
}

TEST(handle_fields_test, fresh_handle_reads_back_its_initial_values)
{
    owned_handle h = make_handle();
    EXPECT_EQ(mmap_get_file_name(h.get()), nullptr);
    EXPECT_EQ(mmap_get_map_name(h.get()), nullptr);
    EXPECT_EQ(mmap_get_last_system_error(h.get()), nullptr);
    EXPECT_EQ(mmap_get_base_address(h.get()), nullptr);
    EXPECT_EQ(mmap_get_size(h.get()), 0u);
    EXPECT_EQ(mmap_get_mode(h.get()), MMAP_MODE_READ);
}

TEST(handle_fields_test, size_and_mode_are_stored_unchecked)
{
    owned_handle h = make_handle();
    // Each value goes through both setters, which return what they stored. Zero and 0xFFFFFFFF
    // show that neither end of the range is refused or clamped.
    struct {
        uint32_t value;
    } cases[] = {{0}, {1}, {3}, {0x103}, {4096}, {0xFFFFFFFFu}};
    for (const auto& c : cases) {
        EXPECT_EQ(mmap_set_size(h.get(), c.value), c.value);
        EXPECT_EQ(mmap_get_size(h.get()), c.value);
        EXPECT_EQ(mmap_set_mode(h.get(), c.value), c.value);
        EXPECT_EQ(mmap_get_mode(h.get()), c.value);
    }
}

using setter = void (*)(mmap_handle*, const char*);
using getter = const char* (*)(mmap_handle*);
struct name_field {
    const char* what;
    setter set;
    getter get;
};
const name_field name_fields[] = {
    {"file name", mmap_set_file_name, mmap_get_file_name},
    {"map name", mmap_set_map_name, mmap_get_map_name},
};

TEST(handle_fields_test, names_are_the_handles_own_copies)
{
    for (const name_field& f : name_fields) {
        SCOPED_TRACE(f.what);
        owned_handle h = make_handle();
        // A heap copy, so that the test can change and free it; a setter that kept the caller's
        // pointer would then fail the checks below.
        char* caller = strdup("C:\\data\\trace.bin");
        f.set(h.get(), caller);
        const char* stored = f.get(h.get());
        ASSERT_NE(stored, nullptr);
        EXPECT_NE(stored, caller);
        caller[0] = 'X';
        free(caller);
        EXPECT_STREQ(stored, "C:\\data\\trace.bin");
        // The pointer belongs to the handle, so callers must not free it.
        EXPECT_EQ(f.get(h.get()), stored) << "getters hand out the stored pointer";
    }
}

TEST(handle_fields_test, empty_is_stored_and_null_clears)
{
    for (const name_field& f : name_fields) {
        SCOPED_TRACE(f.what);
        owned_handle h = make_handle();
        f.set(h.get(), "");
        ASSERT_NE(f.get(h.get()), nullptr);
        EXPECT_STREQ(f.get(h.get()), "");
        // Stores a name first, so that the null below has something to clear. Null and the empty
        // string stay distinct: one reads back as null, the other as "".
        f.set(h.get(), "name");
        f.set(h.get(), nullptr);
        EXPECT_EQ(f.get(h.get()), nullptr);
    }
}

TEST(handle_fields_test, a_name_set_to_its_own_stored_string_survives)
{
    // The setter frees the old string: it must copy before it frees, or it
    // reads freed memory (AddressSanitizer reports it).
    for (const name_field& f : name_fields) {
        SCOPED_TRACE(f.what);
        owned_handle h = make_handle();
        std::string long_name(300, 'n');
        f.set(h.get(), long_name.c_str());
        // The argument is the very pointer that the setter is about to replace.
        f.set(h.get(), f.get(h.get()));
        ASSERT_NE(f.get(h.get()), nullptr);
        EXPECT_EQ(std::string(f.get(h.get())), long_name);
    }
}

TEST(handle_fields_test, destroy_of_null_does_nothing)
{
    mmap_destroy_handle(nullptr);
    // A handle made afterwards shows that the library still works after the null call.
    owned_handle h = make_handle();
    EXPECT_EQ(mmap_get_mode(h.get()), MMAP_MODE_READ);
}

} // namespace
