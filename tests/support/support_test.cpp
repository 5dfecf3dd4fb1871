// The support itself: a broken child pipe or leak check would make every
// test that relies on it pass or fail for the wrong reason.
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <gtest/gtest.h>

#include "child_process.h"
#include "leak_check.h"
#include "temp_dir.h"

using test_support::child_process;

// Says its arguments first, one per line, then answers each line it hears until an empty one or
// quit.
TEST_CHILD_ROLE(echo)
{
    for (const std::string& a : args)
        test_support::child_say(a);
    for (;;) {
        std::string line = test_support::child_hear(5000);
        if (line.empty() || line == "quit")
            return 0;
        test_support::child_say("heard " + line);
    }
}

TEST_CHILD_ROLE(exit_with)
{
    return std::stoi(args.at(0));
}

// The 7 marks an end of its own accord, apart from the -1 of a wait that timed out. The limit of
// 60000 outlasts the 5000 that tests wait, so a 7 in time comes from stdin closing.
TEST_CHILD_ROLE(silent_until_stdin_closes)
{
    test_support::child_say("started");
    while (!test_support::child_hear(60000).empty()) {
    }
    return 7;
}

TEST(child_process, passes_arguments_and_lines_both_ways)
{
    // Spaces, quotes and backslashes survive the platform's command line.
    const std::string tricky[] = {"plain",         "two words", "Local\\name",
                                  "quote\"inside", "end\\",     ""};
    child_process child = child_process::start(
        "echo", std::vector<std::string>(std::begin(tricky), std::end(tricky)));
    for (const std::string& expected : tricky)
        EXPECT_EQ(child.read_line(5000), expected);
    // Both lines are sent before either answer is read, so the pipe must keep them apart and in
    // order.
    child.write_line("one");
    child.write_line("two");
    EXPECT_EQ(child.read_line(5000), "heard one");
    EXPECT_EQ(child.read_line(5000), "heard two");
    child.write_line("quit");
    EXPECT_EQ(child.wait(5000), 0);
}

TEST(child_process, reports_the_exit_code)
{
    EXPECT_EQ(child_process::start("exit_with", {"42"}).wait(5000), 42);
}

TEST(child_process, reads_and_waits_are_bounded)
{
    child_process child = child_process::start("silent_until_stdin_closes");
    // Waiting for this line first keeps the child's start-up time out of the short limits below.
    ASSERT_EQ(child.read_line(5000), "started");
    EXPECT_EQ(child.read_line(50), "");
    EXPECT_EQ(child.wait(50), -1); // killed after the timeout
}

TEST(child_process, close_stdin_ends_the_childs_input)
{
    child_process child = child_process::start("silent_until_stdin_closes");
    ASSERT_EQ(child.read_line(5000), "started");
    child.close_stdin();
    EXPECT_EQ(child.wait(5000), 7);
    EXPECT_EQ(child.read_line(1000), ""); // end of its output
}

TEST(child_process, kill_ends_a_child_that_would_not_end)
{
    child_process child = child_process::start("silent_until_stdin_closes");
    ASSERT_EQ(child.read_line(5000), "started");
    child.kill();
    // Even a limit of 0 must report the child's end: 7 would mean it returned by itself, -1 that
    // the wait timed out.
    int code = child.wait(0);
    EXPECT_NE(code, 7);
    EXPECT_NE(code, -1);
}

TEST(child_process, unknown_role_fails)
{
    // A role nobody registered still gives a child to wait for; the failure shows in its exit
    // code.
    EXPECT_EQ(child_process::start("no_such_role").wait(5000), 125);
}

TEST(temp_dir, makes_files_and_removes_its_tree)
{
    std::string root;
    {
        test_support::temp_dir dir;
        root = dir.root();
        // The length of 3 keeps the zero byte in the string, so a helper that stopped at it would
        // lose the y.
        std::string file = dir.write_file("a.txt", std::string("x\0y", 3));
        EXPECT_EQ(file, root + test_support::TEST_SUPPORT_PATH_SEPARATOR + "a.txt");
        EXPECT_EQ(test_support::read_file(file), std::string("x\0y", 3));
        std::string sub = dir.make_subdir("sub");
        test_support::temp_dir other;
        EXPECT_NE(other.root(), root);
        // The size is 4294967312; cut to 32 bits it would read as 16.
        std::string big = dir.make_sparse_file("big", (1ULL << 32) + 16);
        EXPECT_EQ(test_support::file_size(big), (1ULL << 32) + 16);
    }
    // The inner scope has ended, so the destructor has removed root and asking for its size
    // throws.
    EXPECT_THROW(test_support::file_size(root), std::runtime_error);
}

TEST(leak_check, a_clean_test_reports_nothing)
{
    test_support::resource_snapshot before = test_support::resource_snapshot::take();
    EXPECT_EQ(test_support::leaks_since(before), "");
}

TEST(leak_check, reports_a_handle_left_open)
{
    test_support::temp_dir dir;
    std::string file = dir.write_file("f", "data");
    test_support::resource_snapshot before = test_support::resource_snapshot::take();
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string leaks = test_support::leaks_since(before);
    std::fclose(f);
    EXPECT_NE(leaks, "");
    // The same snapshot shows nothing new once f is closed, which ties the report above to that
    // one handle.
    EXPECT_EQ(test_support::leaks_since(before), "");
}

// A view made with the platform's own call; released by the returned step.
struct platform_view {
    void* base = nullptr;
#ifdef _WIN32
    // INVALID_HANDLE_VALUE backs the section with the paging file, so no file is opened. The
    // initialiser runs before the constructor's body, which maps this handle.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                        nullptr);
    platform_view()
    {
        base = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    }
    ~platform_view()
    {
        UnmapViewOfFile(base);
        CloseHandle(mapping);
    }
#else
    platform_view()
    {
        // MAP_SHARED is what makes this a view to the leak check, which passes over private
        // mappings.
        base = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    }
    ~platform_view()
    {
        munmap(base, 4096);
    }
#endif
};

TEST(leak_check, reports_a_view_left_mapped)
{
    test_support::resource_snapshot before = test_support::resource_snapshot::take();
    std::string leaks;
    {
        platform_view view;
        ASSERT_NE(view.base, nullptr);
        leaks = test_support::leaks_since(before);
    }
    // On Windows the section handle is reported too, so the test looks for the view line by name.
    EXPECT_NE(leaks.find("view"), std::string::npos) << leaks;
    EXPECT_EQ(test_support::leaks_since(before), "");
}
