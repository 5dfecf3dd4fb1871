// What stands at a name and is not an entry of ours is refused.
#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "named_test_helpers.h"
#include "namespace_dirs.h"
#include "private_root.h"
#include "temp_dir.h"

namespace {

using namespace named_test;

// Whatever stands at a name that is not an entry of ours (in the machine's
// namespace anyone may put anything there) is refused at once with
// ERROR_ACCESS_DENIED:
// never followed, never opened so as to wait, never removed.
TEST(named_refusals, what_is_not_an_entry_of_ours_is_refused_at_once)
{
    const std::string root = private_root::fresh();
    const std::string target = root + "/target"; // on the same file system, for a hard link
    int target_fd = open(target.c_str(), O_CREAT | O_WRONLY, 0666);
    ASSERT_EQ(ftruncate(target_fd, PAGE), 0);
    close(target_fd);
    w32p_namespace_use_shm_dir(root.c_str());
    HANDLE warm_up = page_file_memory("Global\\warm_up");
    ASSERT_NE(warm_up, nullptr);
    CloseHandle(warm_up);
    struct planted_case {
        const char* what;
        std::function<int(const std::string&)> plant;
    };
    const std::vector<planted_case> cases = {
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0666); }},
        {"a symbolic link",
         [&](const std::string& p) { return symlink(target.c_str(), p.c_str()); }},
        {"a directory", [](const std::string& p) { return mkdir(p.c_str(), 0777); }},
        {"a second link of a file",
         [&](const std::string& p) { return link(target.c_str(), p.c_str()); }},
    };
    for (const planted_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string entry = private_root::global_entry(root, "planted");
        ASSERT_EQ(c.plant(entry), 0);
        HANDLE mapping = page_file_memory("Global\\planted");
        EXPECT_EQ(mapping, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_TRUE(exists(entry));
        EXPECT_EQ(test_support::file_size(target), PAGE);
        std::filesystem::remove(entry);
    }
    w32p_namespace_use_shm_dir(private_root::own().c_str());
}

} // namespace
