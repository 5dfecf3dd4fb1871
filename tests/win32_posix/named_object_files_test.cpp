// The file of an object over a file, reached by name: never another file at
// its path, through a link while it leads to the file, and not at all by a
// process that cannot see it.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "named_format/record.h"
#include "named_test_helpers.h"
#include "system_message.h"
#include "namespace_dirs.h"
#include "private_root.h"
#include "temp_dir.h"

namespace {

using namespace named_test;

// Args: root, name of an object over a file in dir, dir. Hides dir, uses
// the namespace (its first use sweeps it) and opens the name.
TEST_CHILD_ROLE(without_the_file)
{
    if (!mounted_privately("tmpfs", args.at(2), "size=64k"))
        return 0;
    w32p_namespace_use_shm_dir(args.at(0).c_str());
    HANDLE mapping = page_file_memory(args.at(1).c_str());
    test_support::child_say(mapping != nullptr ? "opened" : failure());
    if (mapping != nullptr)
        CloseHandle(mapping);
    return 0;
}

// A name leads to its object, never to whatever file has that path now:
// an opener with a description of the object's file gets it wherever the
// file went; by the path, a file that is not the object's is refused at
// once with a text, as is a FIFO put there (it is never opened so as to
// wait).
TEST(named_object_files, a_name_never_leads_to_another_file_at_its_path)
{
    test_support::temp_dir files;
    struct path_case {
        const char* what;
        std::function<void(const std::string& path, const std::string& moved)> change;
        bool moved_file_reaches_it;
    };
    const std::vector<path_case> cases = {
        {"deleted", [](const std::string& p, const std::string&) { unlink(p.c_str()); }, false},
        {"moved away",
         [](const std::string& p, const std::string& m) { rename(p.c_str(), m.c_str()); }, true},
        {"replaced by another file",
         [&](const std::string& p, const std::string& m) {
             rename(p.c_str(), m.c_str());
             files.write_file("data", std::string(PAGE, 'o'));
         },
         true},
        {"replaced by a FIFO",
         [](const std::string& p, const std::string&) {
             unlink(p.c_str());
             mkfifo(p.c_str(), 0600);
         },
         false},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = files.write_file("data", std::string(PAGE, 'd'));
        const std::string moved = files.path("moved");
        HANDLE file = open_file(path);
        HANDLE held = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, "over_data");
        ASSERT_NE(held, nullptr);
        c.change(path, moved);

        HANDLE by_name = page_file_memory("over_data");
        EXPECT_EQ(by_name, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
        EXPECT_NE(test_support::system_message(ERROR_FILE_INVALID)
                      .find(path + ", which has been deleted or replaced"),
                  std::string::npos);
        if (c.moved_file_reaches_it) {
            HANDLE moved_file = open_file(moved);
            HANDLE through_it = CreateFileMappingA(moved_file, nullptr, PAGE_READWRITE, 0, 0,
                                                   "over_data");
            ASSERT_NE(through_it, nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
            const char* view = static_cast<const char*>(
                MapViewOfFile(through_it, FILE_MAP_READ, 0, 0, 0));
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view[0], 'd');
            UnmapViewOfFile(view);
            CloseHandle(through_it);
            CloseHandle(moved_file);
        }
        CloseHandle(held);
        CloseHandle(file);
        unlink(path.c_str());
        unlink(moved.c_str());
    }
}

// A file opened through a symbolic link is reached by name through that
// link while it leads to the object's file; led elsewhere (to a FIFO
// here), the name is refused at once, and nothing there is opened.
TEST(named_object_files, a_file_opened_through_a_link_is_reached_through_it)
{
    test_support::temp_dir files;
    const std::string target = files.write_file("target", std::string(PAGE, 't'));
    const std::string link = files.path("link");
    const std::string fifo = files.path("fifo");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    HANDLE file = open_file(link);
    HANDLE held = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, "through_link");
    ASSERT_NE(held, nullptr) << failure();

    HANDLE by_name = page_file_memory("through_link");
    ASSERT_NE(by_name, nullptr) << failure();
    const char* view = static_cast<const char*>(MapViewOfFile(by_name, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr) << failure();
    EXPECT_EQ(view[0], 't');
    UnmapViewOfFile(view);
    CloseHandle(by_name);

    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    EXPECT_EQ(page_file_memory("through_link"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
    CloseHandle(held);
    CloseHandle(file);
}

// The path recorded for openers by name is one that leads where it says:
// a file opened by a path with "." or "..", absolute or relative, is
// recorded by the kernel's.
TEST(named_object_files, a_path_with_dots_is_recorded_as_the_kernel_gives_it)
{
    test_support::temp_dir files;
    files.make_subdir("sub");
    const std::string data = files.write_file("dotted", std::string(PAGE, 'd'));
    char* real = realpath(data.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string expected = real;
    free(real);
    const std::string entry = private_root::local_dir(private_root::own()) + "/dotted";
    char* start = getcwd(nullptr, 0);
    ASSERT_NE(start, nullptr);
    ASSERT_EQ(chdir(files.root().c_str()), 0);
    for (const std::string& given :
         {files.root() + "/sub/../dotted", files.root() + "/./dotted", files.root() + "//dotted",
          std::string("sub/../dotted"), data}) {
        SCOPED_TRACE(given);
        HANDLE file = open_file(given);
        HANDLE held = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, "dotted");
        ASSERT_NE(held, nullptr) << failure();
        int fd = open(entry.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        unsigned char bytes[NF_RECORD_SIZE_MAX];
        nf_record record;
        ASSERT_TRUE(nf_record_read(fd, static_cast<uint64_t>(st.st_size), bytes, &record));
        EXPECT_EQ(std::string(record.path, record.path_length), given == data ? data : expected);
        close(fd);
        CloseHandle(held);
        CloseHandle(file);
    }
    EXPECT_EQ(chdir(start), 0);
    free(start);
}

// A file opened by a relative path is reached by name from any working
// directory, also when the opener left its working directory between the
// open and the mapping for one where that path leads to another file.
TEST(named_object_files, a_relative_path_is_reached_from_anywhere)
{
    test_support::temp_dir files;
    files.write_file("data", std::string(PAGE, 'r'));
    const std::string elsewhere = files.make_subdir("elsewhere");
    test_support::temp_dir other;
    other.write_file("data", std::string(PAGE, 'o'));
    char* start = getcwd(nullptr, 0);
    ASSERT_NE(start, nullptr);
    struct cwd_case {
        const char* what;
        std::string mapped_in;
    };
    const std::vector<cwd_case> cases = {
        {"the same working directory", files.root()},
        {"another one since the open", other.root()},
    };
    for (const cwd_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chdir(files.root().c_str()), 0);
        HANDLE file = open_file("data");
        ASSERT_EQ(chdir(c.mapped_in.c_str()), 0);
        HANDLE held = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, "relative");
        ASSERT_NE(held, nullptr) << failure();
        ASSERT_EQ(chdir(elsewhere.c_str()), 0);
        HANDLE by_name = page_file_memory("relative");
        ASSERT_NE(by_name, nullptr) << failure();
        const char* view = static_cast<const char*>(MapViewOfFile(by_name, FILE_MAP_READ, 0, 0, 0));
        ASSERT_NE(view, nullptr) << failure();
        EXPECT_EQ(view[0], 'r');
        UnmapViewOfFile(view);
        CloseHandle(by_name);
        CloseHandle(held);
        CloseHandle(file);
    }
    EXPECT_EQ(chdir(start), 0);
    free(start);
}

// A process of the user that cannot see the file (a private /tmp, another
// mount namespace) finds the object live: it cannot reach it, and removes
// nothing, neither at its first use nor when it asks for the name.
TEST(named_object_files, a_process_that_cannot_see_the_file_leaves_its_name_alone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a mount namespace of its own needs root here";
    test_support::temp_dir files;
    const std::string backing = files.write_file("hidden", std::string(PAGE, 'h'));
    const std::string root = private_root::fresh();
    auto holder = start_holder({root, "hidden_file", backing});

    auto blind = test_support::child_process::start("without_the_file",
                                                    {root, "hidden_file", files.root()});
    std::string answer = blind.read_line(CHILD_TIMEOUT_MS);
    EXPECT_EQ(blind.wait(CHILD_TIMEOUT_MS), 0);
    if (answer == "cannot unshare")
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(answer.rfind("error " + std::to_string(ERROR_FILE_INVALID), 0), 0u) << answer;
    EXPECT_TRUE(exists(private_root::local_dir(root) + "/hidden_file"));

    auto seeing = test_support::child_process::start("use_once", {root, "hidden_file"});
    EXPECT_EQ(seeing.read_line(CHILD_TIMEOUT_MS), "done")
        << "the holder's object is reached by name";
    EXPECT_EQ(seeing.wait(CHILD_TIMEOUT_MS), 0);
    holder.close_stdin();
    EXPECT_EQ(holder.wait(CHILD_TIMEOUT_MS), 0);
}

} // namespace
