// Named objects of the POSIX layer belong to their owner alone, and no name
// reaches a file outside the owner's namespace directories. Linux only.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "byte_lock.h"
#include "child_process.h"
#include "leak_check.h"
#include "named_format/layout.h"
#include "named_format/names.h"
#include "named_objects.h"
#include "namespace_entries.h"
#include "open_test_util.h"
#include "other_user.h"
#include "system_message.h"

using namespace open_test;
using test_support::become_nobody;
using test_support::can_become_another_user;
using test_support::NOBODY;

namespace {

constexpr uint32_t MEMORY_SIZE = 4096;
// Where the entries of "Global\" names live: in /dev/shm, under a prefix.
const std::string GLOBAL_ENTRIES = NF_SHM_DIR_DEFAULT "/" NF_GLOBAL_PREFIX;

std::string without_line_break(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The directory of a user's own in /dev/shm, or in another base.
std::string user_dir(unsigned uid, const std::string& base = NF_SHM_DIR_DEFAULT)
{
    return test_support::user_namespace_dir(base, uid);
}

std::string outcome_line(const char* what, const open_result& r)
{
    return std::string(what) + " " + std::to_string(r.status) + " " +
           without_line_break(r.text() != nullptr ? r.text() : "(null)");
}

// Run as another user. Args: the owner's directory of named objects, a
// directory that someone else made to hold this user's, a name the owner
// holds, and the path of its entry. Each line tells what one attempt gave.
TEST_CHILD_ROLE(other_user)
{
    if (!become_nobody())
        return 2;
    const std::string& name = args.at(2);
    // As if this user's layer were pointed into the owner's directory.
    w32p_namespace_use_shm_dir(args.at(0).c_str());
    test_support::child_say(
        outcome_line("owner", open_handle(nullptr, name.c_str(), MEMORY_SIZE, R | W)));
    // A directory for this user's objects planted by someone else is never used.
    w32p_namespace_use_shm_dir(args.at(1).c_str());
    test_support::child_say(
        outcome_line("planted", open_handle(nullptr, name.c_str(), MEMORY_SIZE, R | W)));
    // By its own name, in this user's own namespace: other memory.
    w32p_namespace_use_shm_dir("");
    open_result own = open_handle(nullptr, name.c_str(), MEMORY_SIZE, R | W);
    test_support::child_say(
        outcome_line("own", own) +
        (own.base() != nullptr && own.base()[0] == '\0' ? " zeroed" : " not zeroed"));
    int fd = open(args.at(3).c_str(), O_RDONLY);
    test_support::child_say("entry " + std::to_string(fd < 0 ? errno : 0));
    if (fd >= 0)
        close(fd);
    return 0;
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

::testing::Environment* const global_warm_up_registered = ::testing::AddGlobalTestEnvironment(
    new global_namespace_warm_up);

class named_security_test : public test_support::leak_checked_test {
protected:
    std::string stem = unique_map_name("security");
};

TEST_F(named_security_test, another_user_never_reaches_the_owners_objects)
{
    if (!can_become_another_user())
        GTEST_SKIP() << "needs root, to run a child as the unprivileged user " << NOBODY;

    const std::string name = stem + "_secret";
    open_result secret = open_handle(nullptr, name.c_str(), MEMORY_SIZE, R | W,
                                     MMAP_OPEN_KEEP_MAPPING);
    ASSERT_EQ(secret.status, MMAP_OK);
    strcpy(secret.base(), "the owner's secret");
    const std::string owner_root = user_dir(0);
    const std::string planted_root = "/dev/shm/" + stem + "_planted";
    const std::string planted = user_dir(NOBODY, planted_root);
    // Sticky, as /dev/shm is, so that only the directory planted in it is
    // what the other user meets.
    for (const std::string& dir : {planted_root, planted})
        ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(planted_root.c_str(), 01777), 0);
    ASSERT_EQ(chmod(planted.c_str(), 0777), 0);
    const std::string nobody_root = user_dir(NOBODY);
    struct stat st;
    const bool nobody_root_existed = stat(nobody_root.c_str(), &st) == 0;

    auto other = test_support::child_process::start(
        "other_user", {owner_root, planted_root, name, owner_root + "/" NF_LOCAL_DIR "/" + name});
    std::vector<std::string> lines;
    for (int i = 0; i < 4; i++)
        lines.push_back(other.read_line(20000));
    const int exit_code = other.wait(20000);
    rmdir(planted.c_str());
    rmdir(planted_root.c_str());
    if (!nobody_root_existed)
        std::filesystem::remove_all(nobody_root);

    const std::string refused = " " + std::to_string(MMAP_ERR_CREATE_MAPPING) + " ";
    const std::vector<std::string> expected = {
        "owner" + refused + "Access was refused: the directory of named objects " + owner_root +
            " cannot be used (Permission denied).",
        "planted" + refused + "Access was refused: " + planted +
            " is a directory of user 0, mode 0777, " + "not this user's (user " +
            std::to_string(NOBODY) + "); remove it, or set MM_MAP_SHM_DIR to another directory.",
        "own 0 (null) zeroed",
        "entry " + std::to_string(EACCES),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(exit_code, 0);
    EXPECT_STREQ(secret.base(), "the owner's secret");
}

// The attacks of another user that need a live exchange: this child drops
// to that user itself, then acts on args[0]:
//   pin PATH: locks every byte of the file it may only read, below the
//     share markers (a lock on those refuses every opener, which is the
//     share claims' business), and holds that until told to go.
//   plant PATH: creates the file at PATH (where the victim's file was),
//     locks it as pin does and holds it.
//   global VICTIMS_NAME OWN_NAME: opens the victim's Global\ name, then
//     makes one of its own and holds it.
//   squat ENTRY: makes a file that anyone may open at the entry of a
//     "Global\" name and write-locks it where holders lock theirs, as a
//     maker or remover of an entry does for a moment.
TEST_CHILD_ROLE(hostile_user)
{
    if (!become_nobody())
        return 2;
    w32p_namespace_use_shm_dir("");
    const std::string& action = args.at(0);
    std::vector<open_result> held;
    if (action == "squat") {
        int fd = open(args.at(1).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0 || fchmod(fd, 0666) != 0)
            return 3;
        test_support::child_say(
            test_support::lock_byte(fd, F_WRLCK, NF_HOLDER_BYTE) ? "holding" : "not locked");
    } else if (action == "pin" || action == "plant") {
        int fd = action == "pin" ? open(args.at(1).c_str(), O_RDONLY)
                                 : open(args.at(1).c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return 3;
        if (action == "plant" && write(fd, "planted", 7) != 7)
            return 4;
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 1LL << 62;
        test_support::child_say(fcntl(fd, F_OFD_SETLK, &lock) == 0 ? "holding" : "not locked");
    } else {
        held.push_back(open_handle(nullptr, args.at(1).c_str(), MEMORY_SIZE, R | W));
        test_support::child_say(outcome_line("victim's", held.back()));
        held.push_back(
            open_handle(nullptr, args.at(2).c_str(), MEMORY_SIZE, R | W, MMAP_OPEN_KEEP_MAPPING));
        if (held.back().status == MMAP_OK)
            strcpy(held.back().base(), "nobody's");
        test_support::child_say(outcome_line("own", held.back()));
    }
    test_support::child_hear(60000);
    return 0;
}

// A world-writable sticky directory, as /tmp is, for files of both users.
class shared_dir {
public:
    shared_dir() : path_("/tmp/" + unique_map_name("shared_dir"))
    {
        mkdir(path_.c_str(), 01777);
        chmod(path_.c_str(), 01777);
    }
    ~shared_dir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name, const std::string& contents) const
    {
        std::string path = path_ + "/" + name;
        int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        if (fd >= 0 &&
            write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
            ADD_FAILURE() << "cannot write " << path;
        close(fd);
        return path;
    }

private:
    std::string path_;
};

// The victim's file was deleted while its named object lives; another user
// puts a file of its own at that path and locks it every way it can. A later
// opener of the name gets a clear failure, never the other user's file.
TEST_F(named_security_test, a_file_planted_at_the_path_of_a_named_object_is_never_mapped)
{
    if (!can_become_another_user())
        GTEST_SKIP() << "needs root, to run a child as the unprivileged user " << NOBODY;
    shared_dir dir;
    const std::string path = dir.file(stem + "_victim", std::string(MEMORY_SIZE, 'v'));
    open_result victim = open_handle(path.c_str(), nullptr, 0, R | S, MMAP_OPEN_KEEP_MAPPING);
    ASSERT_EQ(victim.status, MMAP_OK);
    ASSERT_EQ(unlink(path.c_str()), 0);
    auto attacker = test_support::child_process::start("hostile_user", {"plant", path});
    ASSERT_EQ(attacker.read_line(20000), "holding");

    // Through the path, this process joins its own view by the file name.
    open_result joined = open_handle(path, R | S);
    EXPECT_EQ(joined.status, MMAP_OK);
    EXPECT_EQ(joined.base(), victim.base());
    open_result by_name = open_handle(nullptr, mmap_get_map_name(victim.handle.get()), MEMORY_SIZE,
                                      R | S);
    EXPECT_EQ(by_name.status, MMAP_ERR_CREATE_MAPPING);
    EXPECT_NE(
        std::string(by_name.text() != nullptr ? by_name.text() : "").find("deleted or replaced"),
        std::string::npos);
    // And the layer, asked with the planted file's handle, as another
    // process of the victim's would be.
    HANDLE planted = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(planted, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(planted, nullptr, PAGE_READONLY, 0, 0,
                                        mmap_get_map_name(victim.handle.get()));
    EXPECT_EQ(mapping, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
    CloseHandle(planted);
    EXPECT_EQ(victim.base()[0], 'v');
    attacker.close_stdin();
    EXPECT_EQ(attacker.wait(20000), 0);
}

// A user who may only read the victim's file locks all of it: the name
// still ends with the victim's last close, and a later open of the whole
// file is not held to the old object's size.
TEST_F(named_security_test, a_reader_of_the_file_cannot_pin_the_victims_name)
{
    if (!can_become_another_user())
        GTEST_SKIP() << "needs root, to run a child as the unprivileged user " << NOBODY;
    shared_dir dir;
    const std::string path = dir.file(stem + "_pinned", std::string(2 * MEMORY_SIZE, 'p'));
    open_result first = open_handle(path.c_str(), nullptr, MEMORY_SIZE, R | S,
                                    MMAP_OPEN_KEEP_MAPPING);
    ASSERT_EQ(first.status, MMAP_OK);
    auto reader = test_support::child_process::start("hostile_user", {"pin", path});
    ASSERT_EQ(reader.read_line(20000), "holding");
    first = open_result{};

    open_result whole = open_handle(path, R | S);
    EXPECT_EQ(whole.status, MMAP_OK) << (whole.text() != nullptr ? whole.text() : "");
    EXPECT_EQ(whole.size(), 2 * MEMORY_SIZE);
    reader.close_stdin();
    EXPECT_EQ(reader.wait(20000), 0);
}

// "Global\" names are one namespace for the machine: another user's
// opener of a name is refused, never given other, zeroed memory; both ways.
// The text says whose the name is, whether anyone holds it and who may
// remove it.
TEST_F(named_security_test, another_user_is_refused_a_global_name_never_given_other_memory)
{
    if (!can_become_another_user())
        GTEST_SKIP() << "needs root, to run a child as the unprivileged user " << NOBODY;
    const std::string ours = stem + "_roots";
    const std::string theirs = stem + "_nobodys";
    open_result mine = open_handle(nullptr, ("Global\\" + ours).c_str(), MEMORY_SIZE, R | W,
                                   MMAP_OPEN_KEEP_MAPPING);
    ASSERT_EQ(mine.status, MMAP_OK);
    strcpy(mine.base(), "root's");
    auto other = test_support::child_process::start(
        "hostile_user", {"global", "Global\\" + ours, "Global\\" + theirs});
    const std::string refused = " " + std::to_string(MMAP_ERR_CREATE_MAPPING) +
                                " Access was refused: the name is taken by user ";
    EXPECT_EQ(other.read_line(20000), "victim's" + refused + "0, whose entry is " + GLOBAL_ENTRIES +
                                          ours +
                                          "; a process holds it; it goes when its holders "
                                          "close it.");
    EXPECT_EQ(other.read_line(20000), "own 0 (null)");

    const std::string by_nobody = refused + std::to_string(NOBODY) + ", whose entry is " +
                                  GLOBAL_ENTRIES + theirs + "; ";
    open_result held = open_handle(nullptr, ("Global\\" + theirs).c_str(), MEMORY_SIZE, R | W);
    EXPECT_EQ(outcome_line("root", held),
              "root" + by_nobody + "a process holds it; it goes when its holders close it.");
    other.kill();
    open_result left = open_handle(nullptr, ("Global\\" + theirs).c_str(), MEMORY_SIZE, R | W);
    EXPECT_EQ(outcome_line("root", left),
              "root" + by_nobody + "nobody holds it (its process ended): user " +
                  std::to_string(NOBODY) + " or root can remove it with \"mmtool clean\".");
    EXPECT_STREQ(mine.base(), "root's");
    unlink((GLOBAL_ENTRIES + theirs).c_str());
}

// A name is the machine's again as soon as its owner's process has closed
// its last handle, while that process lives: another user makes it anew.
TEST_F(named_security_test, a_global_name_is_free_for_another_user_after_its_last_close)
{
    if (!can_become_another_user())
        GTEST_SKIP() << "needs root, to run a child as the unprivileged user " << NOBODY;
    shared_dir dir;
    const std::string file = dir.file("closed", std::string(MEMORY_SIZE, 'c'));
    const std::string name = "Global\\" + stem + "_closed";
    EXPECT_EQ(open_handle(file.c_str(), name.c_str(), 0, R | S).status, MMAP_OK);
    EXPECT_EQ(open_handle(nullptr, name.c_str(), MEMORY_SIZE, R | W).status, MMAP_OK);
    auto other = test_support::child_process::start(
        "hostile_user", {"global", name, "Global\\" + stem + "_nobodys_own"});
    EXPECT_EQ(other.read_line(20000), "victim's 0 (null)");
    EXPECT_EQ(other.read_line(20000), "own 0 (null)");
    other.close_stdin();
    EXPECT_EQ(other.wait(20000), 0);
}

// Another user's entry at a Global\ name, kept locked as if it were being
// made: the opener is refused at once, instead of waiting for it.
TEST_F(named_security_test, another_users_locked_entry_at_a_global_name_is_refused_at_once)
{
    if (!can_become_another_user())
        GTEST_SKIP() << "needs root, to run a child as the unprivileged user " << NOBODY;
    const std::string name = stem + "_squatted";
    const std::string entry = GLOBAL_ENTRIES + name;
    auto other = test_support::child_process::start("hostile_user", {"squat", entry});
    ASSERT_EQ(other.read_line(20000), "holding");
    open_result opened = open_handle(nullptr, ("Global\\" + name).c_str(), MEMORY_SIZE, R | W);
    EXPECT_EQ(outcome_line("opened", opened),
              "opened " + std::to_string(MMAP_ERR_CREATE_MAPPING) +
                  " Access was refused: the name is taken by user " + std::to_string(NOBODY) +
                  ", whose entry is " + entry +
                  "; a process holds it; it goes when its holders "
                  "close it.");
    other.close_stdin();
    EXPECT_EQ(other.wait(20000), 0);
    unlink(entry.c_str());
}

// Every entry whose name holds the stem in the directories that a path made
// of the name could reach, outside the namespaces (in /dev/shm, the entries
// of "Global\" names stand under their prefix).
std::vector<std::string> escaped_files(const std::string& stem)
{
    std::vector<std::string> found;
    char cwd[4096];
    std::string here = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    for (const std::string& dir : {std::string("/"), std::string("/dev"), std::string("/dev/shm"),
                                   std::string("/tmp"), user_dir(geteuid()), here}) {
        DIR* d = opendir(dir.c_str());
        if (d == nullptr)
            continue;
        while (dirent* entry = readdir(d)) {
            const std::string file = entry->d_name;
            const bool global_entry = dir == NF_SHM_DIR_DEFAULT &&
                                      nf_name_in_space(NF_SPACE_GLOBAL, file.c_str());
            if (file.find(stem) != std::string::npos && !global_entry)
                found.push_back(dir + "/" + file);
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
        held.push_back(
            open_handle(nullptr, c.name.c_str(), MEMORY_SIZE, R | W, MMAP_OPEN_KEEP_MAPPING));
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
    EXPECT_EQ(test_support::namespace_entries_with(stem).size(), 7u);
    held.clear();
    EXPECT_EQ(test_support::namespace_entries_with(stem), std::vector<std::string>{});
}

// The names that are nothing but dots stay files inside the namespace.
TEST_F(named_security_test, dot_names_are_objects_of_their_own)
{
    const std::string names[] = {".", "..", "Local\\..", "Global\\."};
    std::vector<open_result> held;
    for (const std::string& name : names) {
        held.push_back(
            open_handle(nullptr, name.c_str(), MEMORY_SIZE, R | W, MMAP_OPEN_KEEP_MAPPING));
        ASSERT_EQ(held.back().status, MMAP_OK) << name;
    }
    // "Local\.." is ".." itself; the others are three objects.
    strcpy(held[0].base(), "one dot");
    strcpy(held[1].base(), "two dots");
    strcpy(held[3].base(), "global dot");
    EXPECT_STREQ(held[2].base(), "two dots");
    EXPECT_STREQ(held[0].base(), "one dot");
    struct stat st;
    const std::string local = user_dir(geteuid()) + "/" NF_LOCAL_DIR "/";
    const std::string global = GLOBAL_ENTRIES;
    for (const std::string& entry : {local + "%2E", local + "%2E.", global + "%2E"}) {
        ASSERT_EQ(stat(entry.c_str(), &st), 0) << entry;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << entry;
    }
}

} // namespace
