// How long a named object and its memory live: the name with the handles,
// the memory with the views, across processes and past a killed holder.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "kernel_conformance.h"

using namespace kernel_conformance;
using test_support::child_hear;
using test_support::child_process;
using test_support::child_say;

namespace {

// Checks when a named mapping object disappears and when its memory does, using handles and views
// in this process and in a child that runs the name_holder role. Parent and child talk in lines
// over the child's input and output, and each reply is awaited before the next step, which fixes
// the order of events between the two processes. "created 0" means that the child made the object,
// "created 183" that it opened an existing one. Objects meant to be found by name are the size of
// one page, which the text helpers take as their bound.
const DWORD OBJECT_SIZE = 4096;

// Reads up to the first NUL but never past OBJECT_SIZE, so a page without a NUL gives 4096
// characters and a fresh zeroed page gives an empty string.
std::string text_at(const char* view)
{
    return std::string(view, strnlen(view, OBJECT_SIZE));
}

void put_text(char* view, const std::string& text)
{
    // The NUL is copied too, so a shorter text replaces a longer one cleanly for text_at, though
    // older bytes remain behind it. The text and its NUL must fit in OBJECT_SIZE.
    std::memcpy(view, text.c_str(), text.size() + 1);
}

// Once no handle holds the name, creating it again makes a new object (no
// ERROR_ALREADY_EXISTS) whose memory is zeroed.
void create_again(const std::string& name, kernel_handle& mapping, owned_view& view)
{
    SetLastError(1234);
    // The results go into the caller's objects so that the new mapping and view outlive this
    // function. A failed ASSERT here leaves only this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    mapping = kernel_handle(page_file_memory(name.c_str(), OBJECT_SIZE));
    ASSERT_NE(mapping.get(), nullptr);
    // Read before MapViewOfFile, which could set a last error of its own.
    EXPECT_EQ(GetLastError(), 0u);
    view = owned_view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view.get(), nullptr);
    EXPECT_TRUE(all_zero(view.get(), OBJECT_SIZE));
}

} // namespace

// args: name. Creates or opens the name, maps it whole and answers commands:
// "read", "write TEXT", "close_handle"; anything else ends it.
TEST_CHILD_ROLE(name_holder)
{
    kernel_handle mapping(page_file_memory(args.at(0).c_str(), OBJECT_SIZE));
    // Reported before the view is mapped, so the parent learns the outcome of the create even if
    // mapping fails and the role ends with 1.
    child_say("created " + std::to_string(GetLastError()));
    owned_view view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    if (view.get() == nullptr)
        return 1;
    for (;;) {
        std::string command = child_hear(KERNEL_CONFORMANCE_TIMEOUT_MS);
        if (command == "read") {
            child_say("text:" + text_at(view.get()));
        } else if (command.rfind("write ", 0) == 0) {
            // "write " is six characters long, so "write doomed" stores "doomed".
            put_text(view.get(), command.substr(6));
            child_say("written");
        } else if (command == "close_handle") {
            // Only the handle goes; the view stays mapped, and a later "read" still answers from
            // it.
            child_say(mapping.reset() ? "closed" : "close failed");
        } else {
            // The parent normally gets here by closing the child's input, and then expects exit
            // code 0.
            return 0;
        }
    }
}

using mapping_lifetime = conformance_test;

// A child opens the existing name with the page-file call, reads what is
// there and writes its reply, which our view then shows.
static void exchange_with_child(const std::string& name, const char* view,
                                const std::string& expected, const std::string& reply)
{
    // The caller must keep a handle on the name open during the whole exchange, or the child would
    // create a new object and say "created 0".
    child_process child = child_process::start("name_holder", {name});
    EXPECT_EQ(child.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "created 183");
    child.write_line("read");
    EXPECT_EQ(child.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "text:" + expected);
    child.write_line("write " + reply);
    EXPECT_EQ(child.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "written");
    // Safe to compare only after "written" was read, because the child sends that once its copy is
    // done.
    EXPECT_EQ(text_at(view), reply);
    child.close_stdin();
    EXPECT_EQ(child.wait(KERNEL_CONFORMANCE_TIMEOUT_MS), 0);
}

TEST_F(mapping_lifetime, memory_is_shared_across_processes_while_a_handle_lives)
{
    const std::string name = unique_name("shared");
    kernel_handle mapping(page_file_memory(name.c_str(), OBJECT_SIZE));
    ASSERT_NE(mapping.get(), nullptr);
    owned_view view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view.get(), nullptr);
    put_text(view.get(), "from parent");

    exchange_with_child(name, view.get(), "from parent", "from child");
}

TEST_F(mapping_lifetime, the_name_ends_with_the_last_handle_though_a_view_lives)
{
    const std::string name = unique_name("closed");
    kernel_handle mapping(page_file_memory(name.c_str(), OBJECT_SIZE));
    ASSERT_NE(mapping.get(), nullptr);
    owned_view old_view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(old_view.get(), nullptr);
    put_text(old_view.get(), "old");
    // This was the only handle, so the name ends here while old_view keeps the first memory
    // mapped.
    EXPECT_TRUE(mapping.reset());

    kernel_handle renewed;
    owned_view new_view;
    ASSERT_NO_FATAL_FAILURE(create_again(name, renewed, new_view));
    // Writing to the new memory first makes the next check meaningful: had both views shared
    // memory, the old one would now read "new".
    put_text(new_view.get(), "new");
    EXPECT_EQ(text_at(old_view.get()), "old"); // the view kept its own memory
}

TEST_F(mapping_lifetime, another_process_gets_new_memory_once_the_holder_closed_its_handle)
{
    const std::string name = unique_name("closed_remote");
    child_process child = child_process::start("name_holder", {name});
    ASSERT_EQ(child.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "created 0");
    child.write_line("write child data");
    ASSERT_EQ(child.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "written");
    child.write_line("close_handle");
    // Without waiting for this reply, the parent could create the name while the child still held
    // it and get the old object back.
    ASSERT_EQ(child.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "closed");

    kernel_handle renewed;
    owned_view view;
    ASSERT_NO_FATAL_FAILURE(create_again(name, renewed, view));

    child.write_line("read");
    // The child's view still shows its own text after the parent made a zeroed object under the
    // same name.
    EXPECT_EQ(child.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "text:child data");
    child.close_stdin();
    EXPECT_EQ(child.wait(KERNEL_CONFORMANCE_TIMEOUT_MS), 0);
}

TEST_F(mapping_lifetime, a_killed_holder_releases_the_name)
{
    const std::string name = unique_name("killed");
    child_process child = child_process::start("name_holder", {name});
    ASSERT_EQ(child.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "created 0");
    child.write_line("write doomed");
    ASSERT_EQ(child.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "written");
    // The child gets no chance to close its handle or unmap its view; the name must be free by the
    // time create_again runs.
    child.kill();

    kernel_handle renewed;
    owned_view view;
    ASSERT_NO_FATAL_FAILURE(create_again(name, renewed, view));
}

TEST_F(mapping_lifetime, a_named_file_mapping_is_opened_by_name_from_another_process)
{
    const std::string name = unique_name("file_backed");
    // "file bytes" has 10 characters, so the padding brings the file to exactly 4096 bytes, and
    // its NULs end the text for text_at.
    std::string path = dir.write_file("f", "file bytes" + std::string(OBJECT_SIZE - 10, '\0'));
    kernel_handle file(open_file(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ));
    ASSERT_TRUE(file.valid());
    kernel_handle mapping(
        CreateFileMappingA(file.get(), nullptr, PAGE_READWRITE, 0, 0, name.c_str()));
    ASSERT_NE(mapping.get(), nullptr);
    owned_view view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view.get(), nullptr);

    // The child asks for page-file memory under the same name and gets the file.
    exchange_with_child(name, view.get(), "file bytes", "child wrote");

    // View, mapping and file are all released before the file is read back by path.
    view.reset();
    mapping.reset();
    file.reset();
    // "child wrote" is 11 characters and put_text adds a NUL, so 12 bytes are compared; the
    // explicit length keeps that NUL in the expected string.
    EXPECT_EQ(test_support::read_file(path).substr(0, 12), std::string("child wrote\0", 12));
}

TEST_F(mapping_lifetime, an_object_over_part_of_a_file_keeps_its_own_size_by_name)
{
    const std::string name = unique_name("file_part");
    // Two pages of file, of which the object covers the first 4096 bytes.
    std::string path = dir.write_file("part", std::string(2 * OBJECT_SIZE, 'p'));
    kernel_handle file(open_file(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ));
    ASSERT_TRUE(file.valid());
    kernel_handle mapping(
        CreateFileMappingA(file.get(), nullptr, PAGE_READWRITE, 0, OBJECT_SIZE, name.c_str()));
    ASSERT_NE(mapping.get(), nullptr);

    // Asked for the whole file by name, the object is still a page long.
    kernel_handle by_name(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                             2 * OBJECT_SIZE, name.c_str()));
    ASSERT_NE(by_name.get(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    owned_view view(MapViewOfFile(by_name.get(), FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view.get(), nullptr);
    MEMORY_BASIC_INFORMATION info;
    // VirtualQuery returns the number of bytes it filled in, and 0 on failure.
    ASSERT_EQ(VirtualQuery(view.get(), &info, sizeof info), sizeof info);
    EXPECT_EQ(info.RegionSize, static_cast<SIZE_T>(OBJECT_SIZE));
    // The letter comes from the file, so the name led to the file's object and not to new zeroed
    // memory.
    EXPECT_EQ(view.get()[0], 'p');
}
