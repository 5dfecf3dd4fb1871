// What holders that die leave, and what a close leaves: the next create and
// the first use of a namespace remove it, and nothing of an object stays
// after its last close.
#include <cstring>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "leak_check.h"
#include "namespace_dirs.h"
#include "forked_children.h"
#include "named_test_helpers.h"
#include "private_root.h"
#include "temp_dir.h"

namespace {

using namespace named_test;

TEST(named_dead_holders, the_next_create_replaces_what_a_killed_holder_left)
{
    const std::string entry = private_root::local_dir(private_root::own()) + "/victim";
    auto holder = start_holder({private_root::own(), "victim"});
    holder.kill();
    ASSERT_TRUE(exists(entry)) << "nothing left to remove: the test shows nothing";

    HANDLE mapping = page_file_memory("victim");
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(GetLastError(), 0u) << "the dead holder's object was taken for a live one";
    const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 0) << "new memory is zeroed";
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_FALSE(exists(entry));
}

// Page-file and file-backed objects of killed holders go at the first use
// by another process; a held one stays until its holder closes it.
TEST(named_dead_holders, first_use_sweeps_what_dead_holders_left)
{
    test_support::temp_dir files;
    const std::string backing = files.write_file("backing", std::string(PAGE, 'b'));
    const std::string root = private_root::fresh();
    const std::string local = private_root::local_dir(root) + "/";

    auto page_file_holder = start_holder({root, "dead-memory"});
    auto file_holder = start_holder({root, "dead-file", backing});
    auto live_holder = start_holder({root, "live"});
    page_file_holder.kill();
    file_holder.kill();
    ASSERT_TRUE(exists(local + "dead-memory") && exists(local + "dead-file"));

    auto user = test_support::child_process::start("use_once", {root, "other"});
    EXPECT_EQ(user.read_line(CHILD_TIMEOUT_MS), "done");
    EXPECT_EQ(user.wait(CHILD_TIMEOUT_MS), 0);
    EXPECT_FALSE(exists(local + "dead-memory"));
    EXPECT_FALSE(exists(local + "dead-file"));
    EXPECT_FALSE(exists(local + "other")) << "closed by its last holder";
    EXPECT_TRUE(exists(local + "live"));
    EXPECT_EQ(test_support::file_size(backing), PAGE)
        << "the file behind an object is never touched";

    live_holder.close_stdin();
    EXPECT_EQ(live_holder.wait(CHILD_TIMEOUT_MS), 0);
    EXPECT_FALSE(exists(local + "live"));
}

// What a killed holder left at a name gives way to the next object made
// there, and the name then leads to that one: over a file of a shorter
// path, or over the same file with less protection.
TEST(named_dead_holders, a_name_taken_up_again_leads_to_the_new_object)
{
    test_support::temp_dir files;
    const std::string longer = files.write_file("a_long_name_for_the_first_file_of_the_name",
                                                std::string(PAGE, 'l'));
    const std::string shorter = files.write_file("s", std::string(PAGE, 's'));

    auto killed = start_holder({private_root::own(), "taken_up", longer});
    killed.kill();
    HANDLE file = open_file(shorter);
    HANDLE made = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, PAGE, "taken_up");
    ASSERT_NE(made, nullptr) << failure();
    EXPECT_EQ(GetLastError(), 0u);
    HANDLE joined = page_file_memory("taken_up");
    ASSERT_NE(joined, nullptr) << failure();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    const char* view = static_cast<const char*>(MapViewOfFile(joined, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr) << failure();
    EXPECT_EQ(view[0], 's');
    UnmapViewOfFile(view);
    CloseHandle(joined);
    CloseHandle(made);

    auto read_write = start_holder({private_root::own(), "taken_up", shorter});
    read_write.kill();
    HANDLE read_only = open_file(shorter, GENERIC_READ);
    made = CreateFileMappingA(read_only, nullptr, PAGE_READONLY, 0, PAGE, "taken_up");
    ASSERT_NE(made, nullptr) << failure();
    EXPECT_EQ(GetLastError(), 0u);
    joined = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, PAGE, "taken_up");
    ASSERT_NE(joined, nullptr) << failure();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(MapViewOfFile(joined, FILE_MAP_WRITE, 0, 0, 0), nullptr)
        << "the object was made read-only";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(joined);
    CloseHandle(made);
    CloseHandle(read_only);
    CloseHandle(file);
}

// The entry of an older object was taken away (by hand, or as what a crash
// left) and a newer object got the name: the older one's close leaves the
// newer entry alone.
TEST(named_dead_holders, a_close_removes_only_its_own_entry)
{
    const std::string entry = private_root::local_dir(private_root::own()) + "/replaced";
    HANDLE older = page_file_memory("replaced");
    ASSERT_NE(older, nullptr);
    ASSERT_EQ(unlink(entry.c_str()), 0);
    HANDLE newer = page_file_memory("replaced");
    ASSERT_NE(newer, nullptr);
    ASSERT_EQ(GetLastError(), 0u);
    char* view = static_cast<char*>(MapViewOfFile(newer, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    std::strcpy(view, "newer");

    EXPECT_TRUE(CloseHandle(older));
    EXPECT_TRUE(exists(entry));
    HANDLE opener = page_file_memory("replaced");
    ASSERT_NE(opener, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    const char* seen = static_cast<const char*>(MapViewOfFile(opener, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(seen, nullptr);
    EXPECT_STREQ(seen, "newer");
    UnmapViewOfFile(seen);
    UnmapViewOfFile(view);
    CloseHandle(opener);
    CloseHandle(newer);
}

// Once a process has closed the last handle of an object it holds no
// descriptor of it, and once no process holds it nothing of it stays in
// the namespace: forty objects over files under a limit of descriptors
// that could not keep them, and memory.
TEST(named_dead_holders, nothing_of_an_object_stays_after_its_last_close)
{
    test_support::temp_dir files;
    const std::string local = private_root::local_dir(private_root::own()) + "/";
    const size_t before = test_support::resource_snapshot::take().handles.size();
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit tight = limit;
    tight.rlim_cur = static_cast<rlim_t>(next_free_descriptor() + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int i = 0; i < 40; i++) {
        const std::string name = "closed_" + std::to_string(i);
        HANDLE file = open_file(files.write_file(name, std::string(PAGE, 'c')));
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, PAGE, name.c_str());
        const std::string failed = mapping == nullptr ? failure() : "";
        CloseHandle(mapping);
        CloseHandle(file);
        EXPECT_EQ(failed, "") << name;
        EXPECT_FALSE(exists(local + name)) << name;
        if (!failed.empty())
            break;
    }
    HANDLE memory = page_file_memory("closed_memory");
    EXPECT_NE(memory, nullptr) << failure();
    CloseHandle(memory);
    EXPECT_FALSE(exists(local + "closed_memory"));
    setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_EQ(test_support::resource_snapshot::take().handles.size(), before);
}

// Two last holders that close at the same moment: whichever asks last for
// the write lock finds nobody, and the name goes with them, before anyone
// opens it or sweeps the namespace again.
TEST(named_dead_holders, two_last_holders_closing_at_once_leave_nothing)
{
    const std::string entry = private_root::local_dir(private_root::own()) + "/closed_at_once";
    for (int round = 0; round < 200; round++) {
        test_support::forked_children holders;
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        for (int h = 0; h < 2; h++) {
            holders.fork_running([&]() {
                close(go[1]);
                close(ready[0]);
                HANDLE mapping = page_file_memory("closed_at_once");
                char byte = 'r';
                if (mapping == nullptr || write(ready[1], &byte, 1) != 1 ||
                    read(go[0], &byte, 1) != 1)
                    return 1;
                return CloseHandle(mapping) ? 0 : 2;
            });
        }
        close(ready[1]);
        close(go[0]);
        char byte;
        bool both_ready = read(ready[0], &byte, 1) == 1 && read(ready[0], &byte, 1) == 1;
        bool released = write(go[1], "gg", 2) == 2;
        close(ready[0]);
        close(go[1]);
        ASSERT_TRUE(both_ready && released);
        ASSERT_TRUE(holders.all_ended_well());
        ASSERT_FALSE(exists(entry)) << "round " << round << ": left by its last holders";
    }
}

// Args: a directory to make a tmpfs of 1 MiB of and use as the root. After
// its first use, a holder of 640 KiB of it is killed; tells what making
// 640 KiB more gives then.
TEST_CHILD_ROLE(room_of_the_dead)
{
    const std::string dir = args.at(0);
    if (!mounted_privately("tmpfs", dir, "size=1m,mode=1777"))
        return 0;
    w32p_namespace_use_shm_dir(dir.c_str());
    HANDLE first_use = page_file_memory("first_use");
    CloseHandle(first_use);
    int ready[2];
    if (first_use == nullptr || pipe(ready) != 0)
        return 2;
    const DWORD size = 640u << 10;
    pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        if (page_file_memory("killed", size) == nullptr || write(ready[1], "r", 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte;
    bool held = read(ready[0], &byte, 1) == 1;
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    if (!held)
        return 3;
    HANDLE mapping = page_file_memory("after_the_dead", size);
    test_support::child_say(mapping != nullptr ? "made" : failure());
    CloseHandle(mapping);
    return 0;
}

// The memory of a killed holder is charged until its entry goes: a
// process that swept the namespace before the holder died removes dead
// entries when there is no room, and tries again.
TEST(named_dead_holders, a_killed_holder_s_memory_is_given_back_when_room_is_wanted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a tmpfs of its own needs root here";
    auto child = test_support::child_process::start("room_of_the_dead", {private_root::fresh()});
    std::string answer = child.read_line(CHILD_TIMEOUT_MS);
    if (answer == "cannot unshare")
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(answer, "made");
    EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0);
}

} // namespace
