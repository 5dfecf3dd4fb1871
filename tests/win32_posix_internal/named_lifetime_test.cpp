// Where named objects live and what holders that die leave behind: the
// namespace directory and its permissions, removal of stale objects by the
// next create and by the sweep of a process's first use.
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "child_process.h"
#include "named_objects.h"
#include "private_root.h"
#include "temp_dir.h"

namespace {

const int CHILD_TIMEOUT_MS = 20000;

std::string mode_of(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "missing";
    char text[8];
    snprintf(text, sizeof text, "%04o", st.st_mode & 07777);
    return text;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Holds a named object until the parent says anything (or kills it), then
// closes it.
// Args: root, name, and a file to back it, or none for page-file memory.
TEST_CHILD_ROLE(hold) {
    w32p_named_use_root(args.at(0).c_str());
    HANDLE file = INVALID_HANDLE_VALUE;
    if (args.size() > 2) {
        file = CreateFileA(args[2].c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 2;
    }
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 4096, args.at(1).c_str());
    if (mapping == nullptr) return 3;
    char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (view == nullptr) return 4;
    std::strcpy(view, "alive");
    test_support::child_say("ready");
    test_support::child_hear(CHILD_TIMEOUT_MS);
    bool closed = UnmapViewOfFile(view) && CloseHandle(mapping) && CloseHandle(file);
    return closed ? 0 : 5;
}

// Creates one object in a fresh process, with the umask given, and tells
// the modes of the root, the namespace directory and the object, or the
// error. Args: root, umask (octal).
TEST_CHILD_ROLE(create_private) {
    const std::string root = args.at(0);
    umask(static_cast<mode_t>(std::stoul(args.at(1), nullptr, 8)));
    w32p_named_use_root(root.c_str());
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "private");
    if (mapping == nullptr) {
        test_support::child_say("error " + std::to_string(GetLastError()));
        return 0;
    }
    test_support::child_say(mode_of(root) + " " + mode_of(root + "/local") + " " +
                            mode_of(root + "/local/private"));
    CloseHandle(mapping);
    return 0;
}

// The first use of named objects in a fresh process. Args: root, name.
TEST_CHILD_ROLE(use_once) {
    w32p_named_use_root(args.at(0).c_str());
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, args.at(1).c_str());
    test_support::child_say(mapping != nullptr ? "done" : "error " + std::to_string(GetLastError()));
    return mapping != nullptr && CloseHandle(mapping) ? 0 : 1;
}

std::string run_create_private(const std::string& root, const char* umask_octal) {
    auto child = test_support::child_process::start("create_private", {root, umask_octal});
    std::string answer = child.read_line(CHILD_TIMEOUT_MS);
    EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0);
    return answer;
}

test_support::child_process start_holder(const std::vector<std::string>& args) {
    auto child = test_support::child_process::start("hold", args);
    EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), "ready");
    return child;
}

TEST(named_lifetime, namespace_directories_and_objects_are_private_whatever_the_umask) {
    EXPECT_EQ(run_create_private(private_root::fresh(), "777"), "0700 0700 0600");

    // A root left too open by someone is put back to 0700.
    const std::string widened = private_root::fresh();
    ASSERT_EQ(mkdir(widened.c_str(), 0700), 0);
    ASSERT_EQ(chmod(widened.c_str(), 0777), 0);
    EXPECT_EQ(run_create_private(widened, "022"), "0700 0700 0600");
}

TEST(named_lifetime, a_root_that_is_not_our_own_directory_is_refused_with_5) {
    test_support::temp_dir elsewhere;

    const std::string link = private_root::fresh();
    ASSERT_EQ(symlink(elsewhere.root().c_str(), link.c_str()), 0);
    EXPECT_EQ(run_create_private(link, "022"), "error 5") << "a symbolic link";

    const std::string plain_file = private_root::fresh();
    close(open(plain_file.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_EQ(run_create_private(plain_file, "022"), "error 5") << "a file";

    if (geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
    const std::string foreign = private_root::fresh();
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(run_create_private(foreign, "022"), "error 5") << "another user's directory";
}

TEST(named_lifetime, the_next_create_replaces_what_a_killed_holder_left) {
    const std::string entry = private_root::own() + "/local/victim";
    auto holder = start_holder({private_root::own(), "victim"});
    holder.kill();
    ASSERT_TRUE(exists(entry)) << "nothing left to remove: the test shows nothing";

    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "victim");
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(GetLastError(), 0u) << "the dead holder's object was taken for a live one";
    const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 0) << "new memory is zeroed";
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_FALSE(exists(entry));
}

// Page-file and file-backed objects of killed holders, and a link whose
// file is gone, go at the first use by another process; a held one stays
// until its holder closes it.
TEST(named_lifetime, first_use_sweeps_what_dead_holders_left) {
    test_support::temp_dir files;
    const std::string backing = files.write_file("backing", std::string(4096, 'b'));
    const std::string root = private_root::fresh();
    const std::string local = root + "/local/";

    auto page_file_holder = start_holder({root, "dead-memory"});
    auto file_holder = start_holder({root, "dead-file", backing});
    auto live_holder = start_holder({root, "live"});
    page_file_holder.kill();
    file_holder.kill();
    ASSERT_EQ(symlink((files.root() + "/gone").c_str(), (local + "dangling").c_str()), 0);
    ASSERT_TRUE(exists(local + "dead-memory") && exists(local + "dead-file"));

    auto user = test_support::child_process::start("use_once", {root, "other"});
    EXPECT_EQ(user.read_line(CHILD_TIMEOUT_MS), "done");
    EXPECT_EQ(user.wait(CHILD_TIMEOUT_MS), 0);
    EXPECT_FALSE(exists(local + "dead-memory"));
    EXPECT_FALSE(exists(local + "dead-file"));
    EXPECT_FALSE(exists(local + "dangling"));
    EXPECT_FALSE(exists(local + "other")) << "closed by its last holder";
    EXPECT_TRUE(exists(local + "live"));
    EXPECT_EQ(test_support::file_size(backing), 4096u) << "the file behind an object is never touched";

    live_holder.close_stdin();
    EXPECT_EQ(live_holder.wait(CHILD_TIMEOUT_MS), 0);
    EXPECT_FALSE(exists(local + "live"));
}

}  // namespace
