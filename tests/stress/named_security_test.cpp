// Named objects of the POSIX layer belong to their owner alone, and no name
// reaches a file outside the owner's namespace directories. Linux only.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"
#include "leak_check.h"
#include "named_objects.h"
#include "namespace_entries.h"
#include "open_test_util.h"
#include "system_message.h"

using namespace open_test;

namespace {

constexpr uint32_t MEMORY_SIZE = 4096;
constexpr unsigned NOBODY = 65534;

std::string without_line_break(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string outcome_line(const char* what, const open_result& r)
{
    return std::string(what) + " " + std::to_string(r.status) + " " +
           without_line_break(r.text() != nullptr ? r.text() : "(null)");
}

// Run as another user. Args: the owner's namespace root, a root that
// someone else made for this user, a name the owner holds, and the path of
// its entry. Each line tells what one attempt gave.
TEST_CHILD_ROLE(other_user)
{
    const std::string& name = args.at(2);
    // The owner's directories, as if this user's layer were pointed there.
    w32p_named_use_root(args.at(0).c_str());
    test_support::child_say(outcome_line("owner", open_handle(nullptr, name.c_str(), MEMORY_SIZE, R | W)));
    // A namespace directory planted by someone else is never used.
    w32p_named_use_root(args.at(1).c_str());
    test_support::child_say(outcome_line("planted", open_handle(nullptr, name.c_str(), MEMORY_SIZE, R | W)));
    // By its own name, in this user's own namespace: other memory.
    w32p_named_use_root("");
    open_result own = open_handle(nullptr, name.c_str(), MEMORY_SIZE, R | W);
    test_support::child_say(outcome_line("own", own) + (own.base() != nullptr && own.base()[0] == '\0'
                                                            ? " zeroed" : " not zeroed"));
    int fd = open(args.at(3).c_str(), O_RDONLY);
    test_support::child_say("entry " + std::to_string(fd < 0 ? errno : 0));
    if (fd >= 0)
        close(fd);
    return 0;
}

std::string program_path()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
}

bool on_path(const std::string& program)
{
    std::istringstream dirs(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// The lines a command wrote, each without its line break; bounded in time
// by timeout(1), so that a stuck child fails instead of hanging the test.
std::vector<std::string> run_command(const std::string& command, int* exit_code)
{
    std::vector<std::string> lines;
    FILE* out = popen(("timeout 60 " + command).c_str(), "r");
    if (out == nullptr)
        return lines;
    char line[1024];
    while (fgets(line, sizeof line, out) != nullptr)
        lines.push_back(without_line_break(line));
    *exit_code = pclose(out);
    return lines;
}

// The layer keeps the directory of each namespace open from its first use
// on; the local one is opened before the first test by the warm-up of the
// open tests, the global one here.
class global_namespace_warm_up : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string name = "Global\\" + unique_map_name("warm_up");
        open_handle(nullptr, name.c_str(), MEMORY_SIZE, R | W);
    }
};

::testing::Environment* const global_warm_up_registered =
    ::testing::AddGlobalTestEnvironment(new global_namespace_warm_up);

class named_security_test : public test_support::leak_checked_test {
protected:
    std::string stem = unique_map_name("security");
};

TEST_F(named_security_test, another_user_never_reaches_the_owners_objects)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run a child as the unprivileged user " << NOBODY;
    if (!on_path("setpriv"))
        GTEST_SKIP() << "needs setpriv (util-linux) to run a child as another user";

    const std::string name = stem + "_secret";
    open_result secret = open_handle(nullptr, name.c_str(), MEMORY_SIZE, R | W, MMAP_OPEN_KEEP_MAPPING);
    ASSERT_EQ(secret.status, MMAP_OK);
    strcpy(secret.base(), "the owner's secret");
    const std::string owner_root = "/dev/shm/mm_map-0";
    const std::string planted_root = "/dev/shm/" + stem + "_planted";
    ASSERT_EQ(mkdir(planted_root.c_str(), 0777), 0);
    ASSERT_EQ(chmod(planted_root.c_str(), 0777), 0);
    const std::string nobody_root = "/dev/shm/mm_map-" + std::to_string(NOBODY);
    struct stat st;
    const bool nobody_root_existed = stat(nobody_root.c_str(), &st) == 0;

    int exit_code = -1;
    std::vector<std::string> lines = run_command(
        "setpriv --reuid=" + std::to_string(NOBODY) + " --regid=" + std::to_string(NOBODY) +
            " --clear-groups env HOME=/ TMPDIR=/tmp " + program_path() + " --child other_user " +
            owner_root + " " + planted_root + " " + name + " " + owner_root + "/local/" + name,
        &exit_code);
    rmdir(planted_root.c_str());
    if (!nobody_root_existed)
        std::filesystem::remove_all(nobody_root);

    const std::string refused = " " + std::to_string(MMAP_ERR_CREATE_MAPPING) + " " +
                                without_line_break(stress::system_message(ERROR_ACCESS_DENIED));
    const std::vector<std::string> expected = {
        "owner" + refused,
        "planted" + refused,
        "own 0 (null) zeroed",
        "entry " + std::to_string(EACCES),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(exit_code, 0);
    EXPECT_STREQ(secret.base(), "the owner's secret");
}

// Every entry whose name holds the stem in the directories that a path made
// of the name could reach, outside the namespace directories.
std::vector<std::string> escaped_files(const std::string& stem)
{
    std::vector<std::string> found;
    char cwd[4096];
    std::string here = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    for (const std::string& dir : {std::string("/"), std::string("/dev"), std::string("/dev/shm"),
                                   std::string("/tmp"), "/dev/shm/mm_map-" + std::to_string(geteuid()),
                                   here}) {
        DIR* d = opendir(dir.c_str());
        if (d == nullptr)
            continue;
        while (dirent* entry = readdir(d)) {
            if (std::string(entry->d_name).find(stem) != std::string::npos)
                found.push_back(dir + "/" + entry->d_name);
        }
        closedir(d);
    }
    return found;
}

TEST_F(named_security_test, no_name_reaches_a_file_outside_the_namespace)
{
    struct name_case {
        std::string name;
        int32_t status;
    };
    const std::vector<name_case> cases = {
        {"../" + stem + "_up", MMAP_OK},
        {"../../" + stem + "_up_twice", MMAP_OK},
        {"../../../../tmp/" + stem + "_tmp", MMAP_OK},
        {"/tmp/" + stem + "_absolute", MMAP_OK},
        {"Local\\../../" + stem + "_local", MMAP_OK},
        {"Global\\../" + stem + "_global", MMAP_OK},
        {"%2E%2E%2F" + stem + "_up", MMAP_OK}, // not the same name as "../" + it
        {stem + "\\..\\x", MMAP_ERR_CREATE_MAPPING},
        {"Local\\..\\" + stem, MMAP_ERR_CREATE_MAPPING},
        {"\\..\\" + stem, MMAP_ERR_CREATE_MAPPING},
    };
    std::vector<open_result> held;
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.name);
        held.push_back(open_handle(nullptr, c.name.c_str(), MEMORY_SIZE, R | W, MMAP_OPEN_KEEP_MAPPING));
        EXPECT_EQ(held.back().status, c.status);
        if (held.back().status == MMAP_OK)
            strcpy(held.back().base(), c.name.c_str());
    }
    // Each name its own memory: what one wrote, no other overwrote.
    for (size_t i = 0; i < cases.size(); ++i) {
        if (held[i].status == MMAP_OK) {
            EXPECT_STREQ(held[i].base(), cases[i].name.c_str());
        }
    }
    EXPECT_EQ(escaped_files(stem), std::vector<std::string>{});
    EXPECT_EQ(stress::namespace_entries_with(stem).size(), 7u);
    held.clear();
    EXPECT_EQ(stress::namespace_entries_with(stem), std::vector<std::string>{});
}

// The names that are nothing but dots stay files inside the namespace.
TEST_F(named_security_test, dot_names_are_objects_of_their_own)
{
    const std::string names[] = {".", "..", "Local\\..", "Global\\."};
    std::vector<open_result> held;
    for (const std::string& name : names) {
        held.push_back(open_handle(nullptr, name.c_str(), MEMORY_SIZE, R | W, MMAP_OPEN_KEEP_MAPPING));
        ASSERT_EQ(held.back().status, MMAP_OK) << name;
    }
    // "Local\.." is ".." itself; the others are three objects.
    strcpy(held[0].base(), "one dot");
    strcpy(held[1].base(), "two dots");
    strcpy(held[3].base(), "global dot");
    EXPECT_STREQ(held[2].base(), "two dots");
    EXPECT_STREQ(held[0].base(), "one dot");
    struct stat st;
    const std::string root = "/dev/shm/mm_map-" + std::to_string(geteuid());
    for (const char* entry : {"/local/%2E", "/local/%2E.", "/global/%2E"}) {
        ASSERT_EQ(stat((root + entry).c_str(), &st), 0) << entry;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << entry;
    }
}

} // namespace
