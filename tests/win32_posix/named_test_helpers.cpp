#include "named_test_helpers.h"

#include <cstdio>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "namespace_dirs.h"
#include "system_message.h"

namespace named_test {

std::string mode_of(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    char text[8];
    snprintf(text, sizeof text, "%04o", st.st_mode & 07777);
    return text;
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string failure()
{
    DWORD code = GetLastError();
    std::string text = test_support::system_message(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return "error " + std::to_string(code) + " " + text;
}

// Args: root, name, and a file to back it, or none for page-file memory.
TEST_CHILD_ROLE(hold)
{
    w32p_namespace_use_shm_dir(args.at(0).c_str());
    HANDLE file = INVALID_HANDLE_VALUE;
    if (args.size() > 2 && (file = open_file(args[2])) == INVALID_HANDLE_VALUE)
        return 2;
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, PAGE, args.at(1).c_str());
    if (mapping == nullptr)
        return 3;
    char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (view == nullptr)
        return 4;
    std::strcpy(view, "alive");
    test_support::child_say("ready");
    test_support::child_hear(CHILD_TIMEOUT_MS);
    bool closed = UnmapViewOfFile(view) && CloseHandle(mapping) &&
                  (args.size() <= 2 || CloseHandle(file));
    return closed ? 0 : 5;
}

test_support::child_process start_holder(const std::vector<std::string>& args)
{
    auto child = test_support::child_process::start("hold", args);
    EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), "ready");
    return child;
}

// The first use of named objects in a fresh process. Args: root, name.
TEST_CHILD_ROLE(use_once)
{
    w32p_namespace_use_shm_dir(args.at(0).c_str());
    HANDLE mapping = page_file_memory(args.at(1).c_str());
    test_support::child_say(mapping != nullptr ? "done" : failure());
    return mapping != nullptr && CloseHandle(mapping) ? 0 : 1;
}

// A mount namespace of this process's own, whose mounts nobody else sees.
// (A change of propagation ignores source and type; they are named anyway,
// as Valgrind reads them.)
static bool unshare_mounts()
{
    return unshare(CLONE_NEWNS) == 0 &&
           mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool mounted_privately(const char* type, const std::string& where, const char* options)
{
    if (unshare_mounts() && mount(type, where.c_str(), type, 0, options) == 0)
        return true;
    test_support::child_say("cannot unshare");
    return false;
}

int next_free_descriptor()
{
    int fd = dup(0);
    close(fd);
    return fd;
}

} // namespace named_test
