#include "private_root.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "named_format/layout.h"
#include "namespace_dirs.h"
#include "namespace_entries.h"

namespace private_root {

namespace {

std::mutex roots_mutex;
std::vector<std::string> made_roots;
pid_t owner_pid;

void remove_roots()
{
    // Children started from this executable end here too; only the process
    // that handed the roots out removes them.
    if (getpid() != owner_pid)
        return;
    std::error_code ignored;
    for (const std::string& root : made_roots)
        std::filesystem::remove_all(root, ignored);
}

std::string new_root()
{
    static int counter;
    std::lock_guard<std::mutex> guard(roots_mutex);
    if (made_roots.empty()) {
        owner_pid = getpid();
        std::atexit(remove_roots);
    }
    std::string root = "/dev/shm/mm_map-test-" + std::to_string(getpid()) + "-" +
                       std::to_string(counter++);
    made_roots.push_back(root);
    // Open to all and sticky, as /dev/shm is: tests run children as other
    // users in it.
    std::filesystem::create_directory(root);
    std::filesystem::permissions(root,
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    return root;
}

std::string own_root;

// Made as the tests start: a child started from this executable runs a role
// instead, takes its root from its arguments, and may be killed before it
// could remove one of its own.
class own_root_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        own_root = new_root();
        w32p_namespace_use_shm_dir(own_root.c_str());
    }
};

::testing::Environment* const own_root_registered = ::testing::AddGlobalTestEnvironment(
    new own_root_environment);

} // namespace

const std::string& own()
{
    return own_root;
}

std::string fresh()
{
    return new_root();
}

std::string user_dir(const std::string& root, uid_t user)
{
    return test_support::user_namespace_dir(root, user);
}

std::string local_dir(const std::string& root, uid_t user)
{
    return test_support::local_namespace_dir(root, user);
}

std::string global_entry(const std::string& root, const std::string& file)
{
    return root + "/" NF_GLOBAL_PREFIX + file;
}

} // namespace private_root
