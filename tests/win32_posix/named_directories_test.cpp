// The namespace directories and who may own them: their modes and those of
// entries whatever the umask, directories left with other modes, squatted
// ones, and shm dirs that others could change.
#include <cerrno>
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
        test_support::child_say(
            mode_of(private_root::user_dir(root)) + " " + mode_of(private_root::local_dir(root)) +
            " " + mode_of(private_root::local_dir(root) + "/private") + " " + mode_of(root) + " " +
            mode_of(private_root::global_entry(root, global_name)));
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

// As the user given, in the root given: holds "Global\\shared" when it may,
// else tells what opening it gave and what its own name and attacks on the
// holder's entry give. Args: root, user, the holder's user or "first".
TEST_CHILD_ROLE(global_user)
{
    if (!test_support::become_user(static_cast<unsigned>(std::stoul(args.at(1)))))
        return 2;
    const std::string& root = args.at(0);
    w32p_namespace_use_shm_dir(root.c_str());
    HANDLE shared = page_file_memory("Global\\shared");
    if (args.at(2) == "first") {
        test_support::child_say(shared != nullptr ? "holding" : failure());
        test_support::child_hear(CHILD_TIMEOUT_MS);
        return shared != nullptr && CloseHandle(shared) ? 0 : 1;
    }
    test_support::child_say(shared != nullptr ? "opened" : failure());
    HANDLE own = page_file_memory("Global\\own");
    test_support::child_say(own != nullptr ? "own done" : failure());
    const std::string entry = private_root::global_entry(root, "shared");
    const std::string own_entry = private_root::global_entry(root, "own");
    test_support::child_say("unlink " +
                            std::string(unlink(entry.c_str()) == 0 ? "done" : strerror(errno)));
    test_support::child_say("rename " + std::string(rename(own_entry.c_str(), entry.c_str()) == 0
                                                        ? "done"
                                                        : strerror(errno)));
    for (HANDLE h : {shared, own}) {
        if (h != nullptr)
            CloseHandle(h);
    }
    return 0;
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
        // Global\ names stand in the shm dir itself, which no user makes:
        // whoever comes first, the other uses them too.
        {nobody_first,
         {{"nobody", "777", PRIVATE_MODES},
          {"nobody", "022", PRIVATE_MODES},
          {"self", "022", PRIVATE_MODES},
          {"self", "777", PRIVATE_MODES}}},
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

// Global\\ names stand in the shm dir, which no user makes: two users,
// neither of them root and either one first, reach the same object of a
// name, which is the first one's (the other is refused it, as Windows
// refuses another user an object of default security), and neither can
// remove or replace the other's entry.
TEST(named_directories, two_users_either_first_share_the_global_namespace_not_each_others_entries)
{
    if (!test_support::can_become_another_user())
        GTEST_SKIP() << "needs root, to run children as two other users";
    const unsigned users[] = {test_support::NOBODY, test_support::SECOND_USER};
    for (int first = 0; first < 2; first++) {
        const unsigned holder_user = users[first];
        const unsigned other_user = users[1 - first];
        SCOPED_TRACE("first " + std::to_string(holder_user));
        const std::string root = private_root::fresh();
        auto holder = test_support::child_process::start(
            "global_user", {root, std::to_string(holder_user), "first"});
        ASSERT_EQ(holder.read_line(CHILD_TIMEOUT_MS), "holding");
        auto other = test_support::child_process::start(
            "global_user", {root, std::to_string(other_user), std::to_string(holder_user)});
        const std::string entry = private_root::global_entry(root, "shared");
        EXPECT_EQ(other.read_line(CHILD_TIMEOUT_MS),
                  "error 5 Access was refused: the name is taken by user " +
                      std::to_string(holder_user) + ", whose entry is " + entry +
                      "; a process holds it; it goes when its holders close it.");
        EXPECT_EQ(other.read_line(CHILD_TIMEOUT_MS), "own done");
        EXPECT_EQ(other.read_line(CHILD_TIMEOUT_MS), "unlink Operation not permitted");
        EXPECT_EQ(other.read_line(CHILD_TIMEOUT_MS), "rename Operation not permitted");
        EXPECT_EQ(other.wait(CHILD_TIMEOUT_MS), 0);
        struct stat st;
        ASSERT_EQ(stat(entry.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, holder_user);
        holder.write_line("go");
        EXPECT_EQ(holder.wait(CHILD_TIMEOUT_MS), 0);
        EXPECT_FALSE(exists(entry));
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
        mode_t user_dir, local_dir;
    } cases[] = {
        {"too open", 0777, 0755},
        {"closed", 0000, 0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = private_root::fresh();
        const std::pair<std::string, mode_t> dirs[] = {
            {private_root::user_dir(root, user), c.user_dir},
            {private_root::local_dir(root, user), c.local_dir},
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

// The shm dir, and every directory on its path, must be ones that nobody
// but root and the user may empty or move away: another user who can
// rename one could put a link to another shm dir in its place. A relative
// one would be another directory in each working directory. The texts
// name the directory, say why and what to do.
TEST(named_directories, an_shm_dir_that_others_could_change_is_refused)
{
    const auto refused = [](const std::string& path, const char* kind, unsigned owner,
                            const char* mode, const char* why) {
        return "error 5 Access was refused: " + path + " is " + kind + " of user " +
               std::to_string(owner) + ", mode " + mode + ", " + why + " (user " +
               std::to_string(geteuid()) +
               "); whoever else may change it could move the directories of named objects away; "
               "set MM_MAP_SHM_DIR to a path whose every directory is root's or this user's, "
               "sticky if others may write it, as those of /dev/shm are.";
    };
    const char* const not_sticky = "writable by others without the sticky bit";
    const std::string relative = "error 161 The path name is not valid: MM_MAP_SHM_DIR is "
                                 "\"mm_map-relative\", a relative path, which names another "
                                 "directory in each working directory, so that processes would "
                                 "not find each other's named objects; set it to an absolute "
                                 "path.";
    const std::string open_to_all = private_root::fresh();
    const std::string group_0770 = private_root::fresh();
    const std::string group_0775 = private_root::fresh();
    const std::string others = private_root::fresh();
    const std::string own = private_root::fresh();
    // The user's own directory, in one that others may write without the
    // sticky bit: they could rename it away.
    const std::string parent = private_root::fresh();
    const std::string in_parent = parent + "/own";
    // Links to the user's own: one of the user's, whose directory nobody
    // else may change, and one of another user's.
    const std::string links = private_root::fresh();
    const std::string linked = links + "/link";
    const std::string others_link = links + "/others";
    ASSERT_EQ(chmod(open_to_all.c_str(), 0777), 0);
    ASSERT_EQ(chmod(group_0770.c_str(), 0770), 0);
    ASSERT_EQ(chmod(group_0775.c_str(), 0775), 0);
    ASSERT_EQ(chmod(own.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(in_parent.c_str(), 0700), 0);
    ASSERT_EQ(chmod(parent.c_str(), 0777), 0);
    ASSERT_EQ(symlink(own.c_str(), linked.c_str()), 0);
    ASSERT_EQ(symlink(own.c_str(), others_link.c_str()), 0);
    const bool root = test_support::can_become_another_user();
    if (root) {
        ASSERT_EQ(chown(others.c_str(), test_support::NOBODY, test_support::NOBODY), 0);
        ASSERT_EQ(lchown(others_link.c_str(), test_support::NOBODY, test_support::NOBODY), 0);
    }

    const struct {
        const char* what;
        std::string setting;
        std::string answer; // what a name of each namespace gives
    } cases[] = {
        {"relative", "mm_map-relative", relative},
        {"open to all without the sticky bit", open_to_all,
         refused(open_to_all, "a directory", geteuid(), "0777", not_sticky)},
        {"0770 without the sticky bit", group_0770,
         refused(group_0770, "a directory", geteuid(), "0770", not_sticky)},
        {"0775 without the sticky bit", group_0775,
         refused(group_0775, "a directory", geteuid(), "0775", not_sticky)},
        {"another user's, sticky", others,
         refused(others, "a directory", test_support::NOBODY, "1777",
                 "neither root's nor this user's")},
        {"the user's own in a directory that others may change", in_parent,
         refused(parent, "a directory", geteuid(), "0777", not_sticky)},
        {"a path through another user's link", others_link + "/.",
         refused(others_link, "a symbolic link", test_support::NOBODY, "0777",
                 "neither root's nor this user's")},
        {"a path through the user's link", linked, "done"},
        {"sticky, open to all", private_root::fresh(), "done"},
        {"the user's own, 0700", own, "done"},
        {"the user's own, a path with . and ..",
         own + "/../" + own.substr(own.rfind('/') + 1) + "/.", "done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.setting == others || c.setting == others_link + "/.") && !root)
            continue; // giving a directory away needs root
        auto child = test_support::child_process::start("use_setting", {c.setting, "setting"});
        EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), c.answer);
        EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), c.answer);
        EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0);
    }
}

} // namespace
