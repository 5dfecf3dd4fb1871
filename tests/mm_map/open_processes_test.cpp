// Across processes: sharing of files, named memory, its lifetime, and
// holders that die.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "child_process.h"
#include "leak_check.h"
#include "open_test_util.h"
#include "temp_dir.h"

using namespace open_test;
using test_support::child_process;

namespace {

// Starts this program again as a "holder" child, which opens a handle and obeys commands line by
// line, while the test opens the same file or name itself. start_holder returns once the child has
// told its status, so the child's claims are in place before the test goes on. After that, ask
// sends one command and waits for its one reply. Closing the child's input ends its loop and
// destroys its handle; kill ends it without either. This constant, in milliseconds, bounds each of
// these waits.
constexpr int WAIT_MS = 20000;

// A command line cannot carry a null pointer, so "-" stands for one. The result points into arg,
// which has to outlive its use.
const char* arg_or_null(const std::string& arg)
{
    return arg == "-" ? nullptr : arg.c_str();
}

// A child that opens a handle and then does what the parent asks of it:
// "read OFFSET", "write OFFSET TEXT", or "quit" (also end of input).
TEST_CHILD_ROLE(holder)
{
    // The order is file, map name, size, mode, flags, and start_holder has to pass them the same
    // way.
    open_result r = open_handle(arg_or_null(args.at(0)), arg_or_null(args.at(1)),
                                static_cast<uint32_t>(strtoul(args.at(2).c_str(), nullptr, 0)),
                                static_cast<uint32_t>(strtoul(args.at(3).c_str(), nullptr, 0)),
                                static_cast<uint32_t>(strtoul(args.at(4).c_str(), nullptr, 0)));
    // Told for a failed open too, since the parent waits for this line in either case.
    test_support::child_say("status " + std::to_string(r.status));
    for (;;) {
        std::string command = test_support::child_hear(WAIT_MS);
        // A failed open waits for one line or the end of input as well, then leaves before
        // r.base() is used.
        if (command.empty() || command == "quit" || r.status != MMAP_OK)
            break;
        // The number starts after the first space and strtoul stops at the next one: "write 10
        // from the holder" gives 10.
        size_t offset = strtoul(command.c_str() + command.find(' ') + 1, nullptr, 10);
        if (command.rfind("read ", 0) == 0) {
            test_support::child_say(std::string("text ") + (r.base() + offset));
        } else if (command.rfind("write ", 0) == 0) {
            // Position 6 is where the offset starts. In "write 10 from the holder" the next space
            // is at 8, so the text starts at 9 and keeps its own spaces.
            std::string text = command.substr(command.find(' ', 6) + 1);
            // The closing NUL is copied too, so the parent can compare the result as a string.
            // Offset, text and NUL have to fit in the view.
            strcpy(r.base() + offset, text.c_str());
            test_support::child_say("done");
        }
    }
    return 0;
}

child_process start_holder(const std::string& file, const std::string& map_name, uint32_t size,
                           uint32_t mode, uint32_t flags, int32_t expected_status = MMAP_OK)
{
    child_process child = child_process::start(
        "holder", {file.empty() ? "-" : file, map_name.empty() ? "-" : map_name,
                   std::to_string(size), std::to_string(mode), std::to_string(flags)});
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_EQ(child.read_line(WAIT_MS), "status " + std::to_string(expected_status));
    return child;
}

// For commands that answer, "read" and "write": after "quit" no reply line would come.
std::string ask(child_process& child, const std::string& command)
{
    child.write_line(command);
    return child.read_line(WAIT_MS);
}

class open_processes_test : public test_support::leak_checked_test {
protected:
    test_support::temp_dir dir;
    std::string file = dir.write_file("data.bin", std::string(4096, 'f'));
};

struct sharing_case {
    uint32_t first_mode;  // held by another process
    uint32_t second_mode; // opened here
    int32_t status;
};

// Both sides have to agree. {R | S, R | W | S} fails because the holder shares reading alone; {R |
// W | S, R | S} fails because the newcomer does not share the writing the holder already has. {R,
// R} fails here although two such handles of one process would join: a view is not joined across
// processes.
const sharing_case sharing_cases[] = {
    {R | S, R | S, MMAP_OK},
    {R | W | S, R | W | S, MMAP_OK},
    {W | S, R | W | S, MMAP_OK},
    {R | S, R | W | S, MMAP_ERR_OPEN_FILE},
    {R | W | S, R | S, MMAP_ERR_OPEN_FILE},
    {R | S, W | S, MMAP_ERR_OPEN_FILE},
    {W | S, R | S, MMAP_ERR_OPEN_FILE},
    {R, R, MMAP_ERR_OPEN_FILE},
    {R, R | S, MMAP_ERR_OPEN_FILE},
    {R | S, R, MMAP_ERR_OPEN_FILE},
    {R | W, R | W | S, MMAP_ERR_OPEN_FILE},
};

TEST_F(open_processes_test, sharing_between_processes)
{
    for (const sharing_case& c : sharing_cases) {
        SCOPED_TRACE("held in mode " + std::to_string(c.first_mode) + ", opened in mode " +
                     std::to_string(c.second_mode));
        child_process holder = start_holder(file, "", 0, c.first_mode, 0);
        open_result r = open_handle(file, c.second_mode);
        EXPECT_EQ(r.status, c.status);
        // A holder without W would fault in its strcpy, so it is asked to write only when its view
        // allows it.
        if (r.status == MMAP_OK && (c.first_mode & W) && (c.second_mode & W)) {
            EXPECT_EQ(ask(holder, "write 10 from the holder"), "done");
            EXPECT_STREQ(r.base() + 10, "from the holder");
        }
        r.handle.reset();
        holder.close_stdin();
        // Waiting for the exit keeps this row's claims from meeting the next row's opens.
        EXPECT_EQ(holder.wait(WAIT_MS), 0);
    }
}

TEST_F(open_processes_test, kept_named_memory_is_shared_with_another_process)
{
    std::string name = unique_map_name("kept");
    open_result mine = open_handle(nullptr, name.c_str(), 4096, R | W | S, MMAP_OPEN_KEEP_MAPPING);
    ASSERT_EQ(mine.status, MMAP_OK);
    strcpy(mine.base(), "from the creator");

    // The child needs no keep flag: this process holds the name while the child opens it.
    child_process other = start_holder("", name, 4096, R | W | S, 0);
    EXPECT_EQ(ask(other, "read 0"), "text from the creator");
    EXPECT_EQ(ask(other, "write 100 from the other"), "done");
    EXPECT_STREQ(mine.base() + 100, "from the other");
    other.close_stdin();
    EXPECT_EQ(other.wait(WAIT_MS), 0);
}

TEST_F(open_processes_test, a_view_keeps_the_memory_but_not_the_name)
{
    std::string name = unique_map_name("unkept");
    // Opened without the keep flag, so the name is already free when the child asks for it, though
    // this view lives on.
    open_result mine = open_handle(nullptr, name.c_str(), 4096, R | W | S);
    ASSERT_EQ(mine.status, MMAP_OK);
    strcpy(mine.base(), "only in my view");

    child_process other = start_holder("", name, 4096, R | W | S, 0);
    EXPECT_EQ(ask(other, "read 0"), "text ") << "new, zeroed memory";
    EXPECT_EQ(ask(other, "write 0 theirs"), "done");
    EXPECT_STREQ(mine.base(), "only in my view");
    other.close_stdin();
    EXPECT_EQ(other.wait(WAIT_MS), 0);
}

TEST_F(open_processes_test, a_killed_holder_leaves_nothing_behind)
{
    std::string name = unique_map_name("killed");
    child_process memory = start_holder("", name, 4096, R | W | S, MMAP_OPEN_KEEP_MAPPING);
    EXPECT_EQ(ask(memory, "write 0 left by the dead"), "done");
    child_process file_holder = start_holder(file, "", 0, R, 0);
    // Shows that the file really is claimed before the kill. The temporary handle is gone at the
    // end of the statement.
    EXPECT_EQ(open_handle(file, R).status, MMAP_ERR_OPEN_FILE);

    // A killed process runs no destructors, so whatever is released now is released by the system.
    memory.kill();
    file_holder.kill();

    open_result reopened = open_handle(file, R);
    EXPECT_EQ(reopened.status, MMAP_OK) << "the dead holder's claims are gone";
    open_result fresh = open_handle(nullptr, name.c_str(), 4096, R | W | S);
    ASSERT_EQ(fresh.status, MMAP_OK);
    // Had the object survived, its first byte would be the 'l' of the text written above.
    EXPECT_EQ(fresh.base()[0], '\0') << "the name died with its last holder";
}

} // namespace
