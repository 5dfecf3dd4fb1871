// The namespace directories and who may own them: their modes and those of
// entries whatever the umask, directories left with other modes, squatted
// ones, and shm dirs that others could change.
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "named_test_helpers.h"
#include "namespace_dirs.h"
#include "other_user.h"
#include "private_root.h"
#include "temp_dir.h"

namespace {

using namespace named_test;

// Uses a local and a Global\ name in a fresh process, as the user given
// ("self", or "nobody" from root) and with the umask given, and tells the
// modes of the user's directory, its namespace directory, the local entry,
// the machine's directory and the Global\ entry, or the first failure.
// Args: root, umask (octal), user.
TEST_CHILD_ROLE(create_private)
{
    if (args.at(2) == "nobody" && !test_support::become_nobody())
        return 2;
    const std::string root = args.at(0);
    umask(static_cast<mode_t>(std::stoul(args.at(1), nullptr, 8)));
    w32p_namespace_use_shm_dir(root.c_str());
    // Global\ names of each user's own, so that the runs of the two users
    // never meet at one name.
    const std::string global_name = "private-" + std::to_string(geteuid());
    HANDLE mapping = page_file_memory("private");
    HANDLE global = mapping != nullptr ? page_file_memory(("Global\\" + global_name).c_str())
                                       : nullptr;
    if (global == nullptr) {
        test_support::child_say(failure());
    } else {
        test_support::child_say(mode_of(private_root::user_dir(root)) + " " +
                                mode_of(private_root::local_dir(root)) + " " +
                                mode_of(private_root::local_dir(root) + "/private") + " " +
                                mode_of(private_root::global_dir(root)) + " " +
                                mode_of(private_root::global_dir(root) + "/" + global_name));
        CloseHandle(global);
    }
    if (mapping != nullptr)
        CloseHandle(mapping);
    return 0;
}

// Points the layer at the shm dir of MM_MAP_SHM_DIR, as a program started
// with it does, and tells what a local name and then a Global\ name give.
// Args: the setting, a name.
TEST_CHILD_ROLE(use_setting)
{
    setenv("MM_MAP_SHM_DIR", args.at(0).c_str(), 1);
    w32p_namespace_use_shm_dir("");
    for (const std::string& name : {args.at(1), "Global\\" + args.at(1)}) {
        HANDLE mapping = page_file_memory(name.c_str());
        test_support::child_say(mapping != nullptr ? "done" : failure());
        if (mapping != nullptr)
            CloseHandle(mapping);
    }
    return 0;
}

// Args: root. Uses a local name with /proc hidden, and shows it again
// before it ends, for the sanitizers' and checkers' exit.
TEST_CHILD_ROLE(without_proc)
{
    if (!mounted_privately("tmpfs", "/proc", "size=4k"))
        return 0;
    w32p_namespace_use_shm_dir(args.at(0).c_str());
    HANDLE mapping = page_file_memory("private");
    test_support::child_say(mapping != nullptr ? "done" : failure());
    if (mapping != nullptr)
        CloseHandle(mapping);
    return umount2("/proc", MNT_DETACH) == 0 ? 0 : 1;
}

std::string run_create_private(const std::string& root, const char* umask_octal,
                               const char* user = "self")
{
    auto child = test_support::child_process::start("create_private", {root, umask_octal, user});
    std::string answer = child.read_line(CHILD_TIMEOUT_MS);
    EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0);
    return answer;
}

const char* const PRIVATE_MODES = "0700 0700 0600 1777 0600";

// Each user's first use, under any umask, gives the directories and
// entries their modes, and every later use of any user finds them usable.
// Only a user other than root shows it: root opens a directory of mode
// 0000 all the same.
TEST(named_directories, namespace_directories_and_entries_get_their_modes_whatever_the_umask)
{
    struct use {
        const char* user;
        const char* umask;
        std::string answer;
    };
    const std::string self_first = private_root::fresh();
    const std::string nobody_first = private_root::fresh();
    const struct {
        std::string root;
        std::vector<use> uses;
    } sequences[] = {
        {self_first,
         {{"self", "777", PRIVATE_MODES},
          {"nobody", "777", PRIVATE_MODES},
          {"self", "022", PRIVATE_MODES},
          {"nobody", "022", PRIVATE_MODES}}},
        // The machine's directory then belongs to the other user, who alone
        // may use it.
        {nobody_first,
         {{"nobody", "777", PRIVATE_MODES},
          {"nobody", "022", PRIVATE_MODES},
          {"self", "022",
           "error 5 Access was refused: " + private_root::global_dir(nobody_first) +
               " is a directory of user " + std::to_string(test_support::NOBODY) +
               ", mode 1777, neither root's nor this user's (user " + std::to_string(geteuid()) +
               "); remove it, or set MM_MAP_SHM_DIR to another directory."}}},
    };
    for (const auto& sequence : sequences) {
        for (const use& u : sequence.uses) {
            SCOPED_TRACE(sequence.root + ": " + u.user + ", umask " + u.umask);
            if (!test_support::can_become_another_user() && sequence.root == nobody_first)
                break; // no other user to be first
            if (!test_support::can_become_another_user() && std::string(u.user) == "nobody")
                continue;
            EXPECT_EQ(run_create_private(sequence.root, u.umask, u.user), u.answer);
        }
    }
}

// A user's own directories left with other modes, by someone or by an
// older build under umask 0777, are given theirs. Run as another user when
// root, for whom a directory of mode 0000 would open anyway.
TEST(named_directories, directories_of_the_user_left_with_other_modes_are_put_right)
{
    const bool as_nobody = test_support::can_become_another_user();
    const uid_t user = as_nobody ? test_support::NOBODY : geteuid();
    const struct {
        const char* what;
        mode_t user_dir, local_dir, global_dir;
    } cases[] = {
        {"too open", 0777, 0755, 01755},
        {"closed", 0000, 0000, 01000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = private_root::fresh();
        const std::pair<std::string, mode_t> dirs[] = {
            {private_root::user_dir(root, user), c.user_dir},
            {private_root::local_dir(root, user), c.local_dir},
            {private_root::global_dir(root), c.global_dir},
        };
        for (const auto& [dir, mode] : dirs) {
            ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
            if (as_nobody) {
                ASSERT_EQ(chown(dir.c_str(), user, user), 0) << dir;
            }
        }
        // The innermost first: a directory closed to its owner is closed
        // to its maker too, unless that is root.
        for (auto at = std::rbegin(dirs); at != std::rend(dirs); ++at)
            ASSERT_EQ(chmod(at->first.c_str(), at->second), 0) << at->first;
        EXPECT_EQ(run_create_private(root, "022", as_nobody ? "nobody" : "self"), PRIVATE_MODES);
    }
}

// Without /proc a directory at mode 0000 cannot be given its mode by its
// owner; the text says what to run.
TEST(named_directories, a_directory_that_cannot_be_given_its_mode_is_refused_with_what_to_run)
{
    const std::string root = private_root::fresh();
    const std::string user_dir = private_root::user_dir(root);
    ASSERT_EQ(mkdir(user_dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(user_dir.c_str(), 0000), 0);
    auto child = test_support::child_process::start("without_proc", {root});
    std::string answer = child.read_line(CHILD_TIMEOUT_MS);
    EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0);
    chmod(user_dir.c_str(), 0700); // for the removal of the root, when not by root
    if (answer == "cannot unshare")
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(answer, "error 5 Access was refused: the directory of named objects " + user_dir +
                          " has mode 0000, and it could not be given mode 0700 (No such file or "
                          "directory); run chmod 0700 " +
                          user_dir + ".");
}

// Whatever someone put where the user's directory goes, nothing is
// followed or used, and the text tells an administrator what to remove.
TEST(named_directories, a_squatted_directory_is_refused_with_5_and_a_text_naming_it_and_its_owner)
{
    test_support::temp_dir elsewhere;
    struct squat_case {
        const char* what;
        std::function<int(const std::string&)> make;
        unsigned owner;
    };
    const std::vector<squat_case> cases = {
        {"a symbolic link",
         [&](const std::string& p) { return symlink(elsewhere.root().c_str(), p.c_str()); },
         geteuid()},
        {"a file",
         [](const std::string& p) { return close(open(p.c_str(), O_CREAT | O_WRONLY, 0600)); },
         geteuid()},
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600); }, geteuid()},
        {"a directory",
         [](const std::string& p) {
             return mkdir(p.c_str(), 0700) ||
                    chown(p.c_str(), test_support::NOBODY, test_support::NOBODY);
         },
         test_support::NOBODY},
    };
    for (const squat_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner == test_support::NOBODY && geteuid() != 0)
            continue; // giving a directory away needs root
        const std::string root = private_root::fresh();
        const std::string squatted = private_root::user_dir(root);
        ASSERT_EQ(c.make(squatted), 0);
        std::string answer = run_create_private(root, "022");
        EXPECT_EQ(answer.rfind("error 5 ", 0), 0u) << answer;
        EXPECT_NE(answer.find(squatted + " is " + c.what + " of user " + std::to_string(c.owner)),
                  std::string::npos)
            << answer;
    }
}

// The shm dir, and the machine's directory in it, must be ones that nobody
// but root and the user may empty or move away; a relative one would be
// another directory in each working directory. The texts say why and what
// to do.
TEST(named_directories, an_shm_dir_that_others_could_change_is_refused)
{
    const auto refused = [](const std::string& path, unsigned owner, const char* mode,
                            const char* why, const char* advice) {
        return "error 5 Access was refused: " + path + " is a directory of user " +
               std::to_string(owner) + ", mode " + mode + ", " + why + " (user " +
               std::to_string(geteuid()) + "); " + advice + ".";
    };
    const char* const move_away = "whoever else may change it could move the directories of "
                                  "named objects away; set MM_MAP_SHM_DIR to a directory of "
                                  "root's or this user's, sticky if others may write it, as "
                                  "/dev/shm is";
    const char* const not_sticky = "writable by others without the sticky bit";
    const std::string relative = "error 161 The path name is not valid: MM_MAP_SHM_DIR is "
                                 "\"mm_map-relative\", a relative path, which names another "
                                 "directory in each working directory, so that processes would "
                                 "not find each other's named objects; set it to an absolute "
                                 "path.";
    const std::string open_to_all = private_root::fresh();
    const std::string others = private_root::fresh();
    const std::string own = private_root::fresh();
    const std::string global_open_to_all = private_root::fresh();
    const std::string global_dir = private_root::global_dir(global_open_to_all);
    ASSERT_EQ(chmod(open_to_all.c_str(), 0777), 0);
    ASSERT_EQ(chmod(own.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(global_dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(global_dir.c_str(), 0777), 0);
    const bool root = test_support::can_become_another_user();
    if (root) {
        ASSERT_EQ(chown(others.c_str(), test_support::NOBODY, test_support::NOBODY), 0);
    }

    const struct {
        const char* what;
        std::string setting;
        std::string local, global; // what a name of each namespace gives
    } cases[] = {
        {"relative", "mm_map-relative", relative, relative},
        {"open to all without the sticky bit", open_to_all,
         refused(open_to_all, geteuid(), "0777", not_sticky, move_away),
         refused(open_to_all, geteuid(), "0777", not_sticky, move_away)},
        {"another user's, sticky", others,
         refused(others, test_support::NOBODY, "1777", "neither root's nor this user's", move_away),
         refused(others, test_support::NOBODY, "1777", "neither root's nor this user's",
                 move_away)},
        {"sticky, open to all", private_root::fresh(), "done", "done"},
        {"the user's own, 0700", own, "done", "done"},
        {"its machine directory open to all without the sticky bit", global_open_to_all, "done",
         refused(global_dir, geteuid(), "0777", not_sticky,
                 "remove it, or set MM_MAP_SHM_DIR to another directory")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setting == others && !root)
            continue; // giving a directory away needs root
        auto child = test_support::child_process::start("use_setting", {c.setting, "setting"});
        EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), c.local);
        EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), c.global);
        EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0);
    }
}

} // namespace
