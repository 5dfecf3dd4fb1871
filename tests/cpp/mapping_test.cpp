// mm_map.hpp: the builder reaches the C handle, open gives the view or the
// error, and the owner gives the handle back exactly once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "leak_check.h"
#include "mm_map.hpp"
#include "open_test_util.h"
#include "temp_dir.h"

namespace {

// A copy would leave two owners of one handle, and each would destroy it.
static_assert(!std::is_copy_constructible_v<mm_map::mapping>);
static_assert(std::is_nothrow_move_constructible_v<mm_map::mapping>);

// Nothing of a temporary mapping outlives it: a chain on one hands the
// mapping on, and a temporary cannot be opened, since its view would go
// with it at the end of the statement.
template <typename T, typename = void> struct can_open : std::false_type {
};
template <typename T>
struct can_open<T, std::void_t<decltype(std::declval<T>().open())>> : std::true_type {
};
static_assert(can_open<mm_map::mapping&>::value);
static_assert(!can_open<mm_map::mapping>::value);
static_assert(std::is_same_v<decltype(mm_map::mapping::file("f").mode(0)), mm_map::mapping>);
static_assert(std::is_same_v<decltype(mm_map::mapping::file("f").size(0)), mm_map::mapping>);
static_assert(std::is_same_v<decltype(mm_map::mapping::file("f").map_name("m")), mm_map::mapping>);
static_assert(
    std::is_same_v<decltype(mm_map::mapping::named("m").keep_mapping(false)), mm_map::mapping>);

using open_test::R;
using open_test::S;
using open_test::unique_map_name;
using open_test::W;

// The length comes from the view, since mapped file bytes carry no terminator; zero bytes inside
// the view are kept.
std::string text_of(const mm_map::byte_span& view)
{
    return std::string(reinterpret_cast<const char*>(view.data), view.size);
}

// Mappings made in a test body are destroyed when the body returns, before this fixture's
// directory goes, so no view is still open on a file when the directory is removed.
class mapping_test : public test_support::leak_checked_test {
protected:
    test_support::temp_dir dir;
};

TEST_F(mapping_test, a_file_opens_to_a_view_of_all_its_bytes)
{
    std::string path = dir.write_file("data.txt", "bytes of a file");
    auto m = mm_map::mapping::file(path);
    EXPECT_TRUE(m.view().empty());
    mm_map::open_result r = m.open();
    ASSERT_TRUE(r) << r.error().status_name() << ": " << r.error().system_text;
    // A successful result still has an error object to read, and it holds MMAP_OK.
    EXPECT_EQ(r.error().status, MMAP_OK);
    EXPECT_STREQ(r.error().status_name(), "MMAP_OK");
    EXPECT_EQ(text_of(r.view()), "bytes of a file");
    // The result and the mapping show the same view; open does not map a second one for its
    // caller.
    EXPECT_EQ(m.view().data, r.view().data);
    // No size was set, so the 15 is the length of the text written to the file, taken over by
    // open.
    EXPECT_EQ(m.size(), 15u);
    EXPECT_EQ(static_cast<void*>(r.view().data), mmap_get_base_address(m.native_handle()));
}

TEST_F(mapping_test, the_builder_chain_sets_every_field_of_the_handle)
{
    std::string path = dir.path("created.bin");
    std::string name = unique_map_name("chain");
    auto m = mm_map::mapping::file(path).mode(W | S).size(8).map_name(name);
    EXPECT_STREQ(m.file_name(), path.c_str());
    EXPECT_STREQ(m.map_name(), name.c_str());
    EXPECT_EQ(m.mode(), W | S);
    EXPECT_EQ(m.size(), 8u);
    EXPECT_EQ(mmap_get_mode(m.native_handle()), W | S);

    // The same setters on an lvalue.
    m.size(6).mode(R | W);
    // Each setter replaces the old value: the size goes from 8 to 6, and R | W takes the place of
    // W | S instead of being added to it.
    EXPECT_EQ(mmap_get_size(m.native_handle()), 6u);
    EXPECT_EQ(mmap_get_mode(m.native_handle()), R | W);

    m.mode(W); // the file does not exist yet: only a writer creates it
    mm_map::open_result r = m.open();
    ASSERT_TRUE(r) << r.error().status_name() << ": " << r.error().system_text;
    ASSERT_EQ(r.view().size, 6u);
    std::memcpy(r.view().data, "abcdef", 6);
    // Assigning a new mapping destroys the handle that held the view, so the bytes are read back
    // from the file after the view is gone. From here on r.view() points at unmapped memory and
    // must not be used.
    m = mm_map::mapping::named(unique_map_name("replacement")).mode(R | W).size(4096);
    EXPECT_EQ(test_support::read_file(path), "abcdef");
}

TEST_F(mapping_test, named_memory_keeps_its_name_for_others_unless_asked_not_to)
{
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept, the default" : "keep_mapping(false)");
        std::string name = unique_map_name("named");
        auto first = mm_map::mapping::named(name).mode(R | W | S).size(4096);
        if (!keep)
            first.keep_mapping(false);
        auto second = mm_map::mapping::named(name).mode(R | W | S).size(4096);
        mm_map::open_result a = first.open();
        mm_map::open_result b = second.open();
        ASSERT_TRUE(a && b);
        EXPECT_NE(a.view().data, b.view().data);
        std::memcpy(a.view().data, "through the first", 18);
        // Without the mapping object kept the name ended with the first
        // open, and the second made memory of its own.
        EXPECT_STREQ(reinterpret_cast<const char*>(b.view().data), keep ? "through the first" : "");
    }
}

// A file's default is a shared read: a second reader under another
// spelling of the path opens it too, and the name of its object reaches
// the file's bytes while the mapping lives.
TEST_F(mapping_test, a_file_is_read_shared_and_its_name_kept_by_default)
{
    std::string path = dir.write_file("shared.txt", "read by many");
    auto first = mm_map::mapping::file(path);
    EXPECT_EQ(first.mode(), R | S);
    ASSERT_TRUE(first.open());
    auto second = mm_map::mapping::file(dir.path("./shared.txt"));
    mm_map::open_result r = second.open();
    ASSERT_TRUE(r) << r.error().system_text;
    EXPECT_EQ(text_of(r.view()), "read by many");

    auto by_name = mm_map::mapping::named(first.map_name()).mode(R | S).size(12);
    mm_map::open_result named = by_name.open();
    ASSERT_TRUE(named) << named.error().system_text;
    EXPECT_EQ(text_of(named.view()), "read by many");

    // Without sharing, the file is this reader's alone.
    auto alone = mm_map::mapping::file(dir.write_file("alone.txt", "mine")).mode(R);
    ASSERT_TRUE(alone.open());
    auto shut_out = mm_map::mapping::file(dir.path("./alone.txt"));
    EXPECT_EQ(shut_out.open().error().status, MMAP_ERR_OPEN_FILE);
}

// The view is what the open mapped: a size set afterwards changes the
// handle's field, never the extent a caller may read.
TEST_F(mapping_test, the_view_keeps_what_the_open_mapped)
{
    auto m = mm_map::mapping::file(dir.write_file("small.txt", "four"));
    mm_map::open_result r = m.open();
    ASSERT_TRUE(r);
    m.size(64u << 20);
    EXPECT_EQ(m.size(), 64u << 20);
    EXPECT_EQ(m.view().size, 4u);
    EXPECT_EQ(m.view().data, r.view().data);
    ASSERT_TRUE(m.open()) << "an open handle opens again as it is";
    EXPECT_EQ(m.view().size, 4u);
}

// A NUL inside a name would end the C string there and name another file
// or object: it is refused before anything is set.
TEST_F(mapping_test, a_name_with_a_nul_inside_is_refused)
{
    std::string path = dir.write_file("a.bin", "a");
    std::string cut = path + std::string("\0evil", 5);
    EXPECT_THROW(mm_map::mapping::file(cut), std::invalid_argument);
    EXPECT_THROW(mm_map::mapping::named(std::string("a\0b", 3)), std::invalid_argument);
    auto m = mm_map::mapping::file(path);
    EXPECT_THROW(m.map_name(std::string("m\0n", 3)), std::invalid_argument);
    EXPECT_EQ(m.map_name(), nullptr);
}

// One row of the failure table. The mapping is built by a function so that each row can prepare
// its files in the test's directory when its turn comes; has_text tells whether a description from
// the system is expected beside the status.
struct error_case {
    const char* what;
    std::function<mm_map::mapping(const test_support::temp_dir&)> make;
    int32_t status;
    const char* name;
    bool has_text;
};

TEST_F(mapping_test, a_failed_open_carries_the_status_its_name_and_the_text)
{
    std::string held_name = unique_map_name("held");
    // This mapping must stay open through the whole loop. Without it the row that asks for 8192
    // bytes under the same name would create a new object of that size instead of meeting one of
    // 4096.
    auto held = mm_map::mapping::named(held_name).mode(R | W | S).size(4096);
    ASSERT_TRUE(held.open(MMAP_OPEN_KEEP_MAPPING));

    const error_case cases[] = {
        {"missing file",
         [](const test_support::temp_dir& d) { return mm_map::mapping::file(d.path("missing")); },
         MMAP_ERR_OPEN_FILE, "MMAP_ERR_OPEN_FILE", true},
        {"empty file",
         [](const test_support::temp_dir& d) {
             // The file exists, so opening it succeeds and the failure moves on to creating the
             // mapping, which cannot be done over zero bytes without a size.
             return mm_map::mapping::file(d.write_file("empty", ""));
         },
         MMAP_ERR_CREATE_MAPPING, "MMAP_ERR_CREATE_MAPPING", true},
        {"larger than the named object",
         [&](const test_support::temp_dir&) {
             // The name leads to the existing 4096-byte object, so the larger size is refused only
             // when 8192 bytes of it are to be viewed.
             return mm_map::mapping::named(held_name).mode(R | W | S).size(8192);
         },
         MMAP_ERR_MAP_VIEW, "MMAP_ERR_MAP_VIEW", true},
        {"shared without a name",
         [](const test_support::temp_dir& d) {
             auto m = mm_map::mapping::file(d.path("x")).mode(R | W | S).size(4096);
             // The file name is cleared through the C handle, leaving a shared mapping with
             // neither a file name nor a map name. This row expects a status without system text.
             mmap_set_file_name(m.native_handle(), nullptr);
             return m;
         },
         MMAP_ERR_NO_NAME, "MMAP_ERR_NO_NAME", false},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh mapping, destroyed at the end of its turn, so a failed open cannot
        // affect the next row.
        mm_map::mapping m = c.make(dir);
        mm_map::open_result r = m.open();
        EXPECT_FALSE(r);
        EXPECT_EQ(r.error().status, c.status);
        EXPECT_STREQ(r.error().status_name(), c.name);
        EXPECT_EQ(!r.error().system_text.empty(), c.has_text) << r.error().system_text;
        EXPECT_TRUE(r.view().empty());
        EXPECT_TRUE(m.view().empty());
    }
    // A number that is no known status still gives a printable string, not a null pointer.
    EXPECT_STREQ(mm_map::status_name(-99), "unknown status");
}

TEST_F(mapping_test, moving_passes_the_handle_and_its_view_on)
{
    std::string path = dir.write_file("moved.txt", "moved view");
    auto source = mm_map::mapping::file(path);
    ASSERT_TRUE(source.open());
    // Handle and address are noted before the move, because afterwards the source can no longer
    // supply them.
    mmap_handle* handle = source.native_handle();
    std::byte* base = source.view().data;

    mm_map::mapping moved(std::move(source));
    // The source is read after the move on purpose: it must have let go of the handle, or both
    // objects would destroy it.
    EXPECT_EQ(source.native_handle(), nullptr);
    EXPECT_EQ(moved.native_handle(), handle);
    EXPECT_EQ(moved.view().data, base);

    // Assignment destroys the handle it replaces: the leak check sees a view
    // left behind otherwise.
    auto other = mm_map::mapping::file(dir.write_file("other.txt", "other view"));
    ASSERT_TRUE(other.open());
    moved = std::move(other);
    EXPECT_EQ(text_of(moved.view()), "other view");
    // Self-assignment must leave the view intact; destroying the old handle first without checking
    // for this would unmap the very view being kept.
    moved = std::move(moved);
    EXPECT_EQ(text_of(moved.view()), "other view");
}

} // namespace
