// Where named objects live and how long: the namespace directories and who
// may own them, what holders that die or fork leave, entries replaced
// underneath, files of objects deleted or replaced, memory reserved at
// creation, and processes that cannot see the files.
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "child_process.h"
#include "leak_check.h"
#include "named_format/record.h"
#include "named_objects.h"
#include "other_user.h"
#include "private_root.h"
#include "temp_dir.h"

namespace {

const int CHILD_TIMEOUT_MS = 20000;
const DWORD PAGE = 4096;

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

std::string error_text(DWORD code)
{
    char text[1024] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    return text;
}

// "error CODE TEXT" of the last failure, on one line.
std::string failure()
{
    DWORD code = GetLastError();
    std::string text = error_text(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return "error " + std::to_string(code) + " " + text;
}

HANDLE open_file(const std::string& path, DWORD access = GENERIC_READ | GENERIC_WRITE)
{
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE page_file_memory(const char* name, DWORD size = PAGE)
{
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
}

// Holds a named object until the parent says anything (or kills it), then
// closes it.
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
bool unshare_mounts()
{
    return unshare(CLONE_NEWNS) == 0 &&
           mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Args: root, name of an object over a file in dir, dir. Hides dir, uses
// the namespace (its first use sweeps it) and opens the name.
TEST_CHILD_ROLE(without_the_file)
{
    if (!unshare_mounts() || mount("tmpfs", args.at(2).c_str(), "tmpfs", 0, "size=64k") != 0) {
        test_support::child_say("cannot unshare");
        return 0;
    }
    w32p_namespace_use_shm_dir(args.at(0).c_str());
    HANDLE mapping = page_file_memory(args.at(1).c_str());
    test_support::child_say(mapping != nullptr ? "opened" : failure());
    if (mapping != nullptr)
        CloseHandle(mapping);
    return 0;
}

// Args: root. Uses a local name with /proc hidden, and shows it again
// before it ends, for the sanitizers' and checkers' exit.
TEST_CHILD_ROLE(without_proc)
{
    if (!unshare_mounts() || mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0) {
        test_support::child_say("cannot unshare");
        return 0;
    }
    w32p_namespace_use_shm_dir(args.at(0).c_str());
    HANDLE mapping = page_file_memory("private");
    test_support::child_say(mapping != nullptr ? "done" : failure());
    if (mapping != nullptr)
        CloseHandle(mapping);
    return umount2("/proc", MNT_DETACH) == 0 ? 0 : 1;
}

// Args: a directory to make a tmpfs of 1 MiB of and use as the root.
// Tells what too large a size gives, then makes 512 KiB, fills the rest of
// the tmpfs with a file and writes every page of the memory.
TEST_CHILD_ROLE(small_shm)
{
    const std::string dir = args.at(0);
    if (!unshare_mounts() || mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m,mode=1777") != 0) {
        test_support::child_say("cannot unshare");
        return 0;
    }
    w32p_namespace_use_shm_dir(dir.c_str());
    HANDLE too_large = page_file_memory("too_large", 2u << 20);
    test_support::child_say(too_large == nullptr ? failure() : "made");
    const DWORD size = 512u << 10;
    HANDLE mapping = page_file_memory("reserved", size);
    char* view = mapping != nullptr
                     ? static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0))
                     : nullptr;
    if (view == nullptr) {
        test_support::child_say(failure());
        return 0;
    }
    int filler = open((dir + "/filler").c_str(), O_CREAT | O_WRONLY, 0600);
    static char chunk[4096];
    while (write(filler, chunk, sizeof chunk) > 0) {
    }
    close(filler);
    memset(view, 'w', size); // SIGBUS here if the blocks were not reserved
    test_support::child_say("written");
    return 0;
}

// Args: a directory to make a ramfs of (it keeps no extended attributes)
// and use as the root, a file of one page. Makes an object over the file,
// tells the size of its entry, opens the name again and tells what the
// second view reads and whether the entry is gone after both closes.
TEST_CHILD_ROLE(no_attributes)
{
    const std::string dir = args.at(0);
    if (!unshare_mounts() || mount("ramfs", dir.c_str(), "ramfs", 0, "mode=1777") != 0) {
        test_support::child_say("cannot unshare");
        return 0;
    }
    w32p_namespace_use_shm_dir(dir.c_str());
    HANDLE file = open_file(args.at(1), GENERIC_READ);
    HANDLE made = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, "over_ramfs");
    if (made == nullptr) {
        test_support::child_say(failure());
        return 0;
    }
    const std::string entry = private_root::local_dir(dir) + "/over_ramfs";
    test_support::child_say(std::to_string(test_support::file_size(entry)));
    HANDLE joined = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, "over_ramfs");
    const char* view = joined != nullptr && GetLastError() == ERROR_ALREADY_EXISTS
                           ? static_cast<const char*>(MapViewOfFile(joined, FILE_MAP_READ, 0, 0, 0))
                           : nullptr;
    test_support::child_say(view != nullptr ? std::string(view, 4) : failure());
    if (view != nullptr)
        UnmapViewOfFile(view);
    CloseHandle(joined);
    CloseHandle(made);
    CloseHandle(file);
    test_support::child_say(exists(entry) ? "left" : "gone");
    return 0;
}

// One of two makers that race for a name: waits for a byte on ready_fd,
// makes or opens the memory, writes its mark when it made it, tells on
// tell_fd what it got and what the memory holds once both have told, then
// closes. Called in a child forked for it.
int race_for_name(int go_fd, int tell_fd, char mark, DWORD size)
{
    char go;
    if (read(go_fd, &go, 1) != 1)
        return 1;
    HANDLE mapping = page_file_memory("raced", size);
    DWORD code = mapping == nullptr ? GetLastError() : GetLastError() == 0 ? 0 : 183;
    char* view = mapping != nullptr
                     ? static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0))
                     : nullptr;
    if (view != nullptr && code == 0)
        view[0] = mark;
    char told[8];
    int length = snprintf(told, sizeof told, "%u", static_cast<unsigned>(code));
    if (write(tell_fd, told, static_cast<size_t>(length) + 1) < 0 || read(go_fd, &go, 1) != 1)
        return 1;
    char seen = view != nullptr ? view[0] : '-';
    if (write(tell_fd, &seen, 1) != 1 || read(go_fd, &go, 1) != 1)
        return 1;
    return view != nullptr && UnmapViewOfFile(view) && CloseHandle(mapping) ? 0 : 1;
}

// Args: a directory to make a tmpfs of 1 MiB of and use as the root, and
// a number of rounds. Each round, two processes released at the same
// moment make the same 768 KiB of memory, of which the tmpfs holds one
// copy; tells "CODE CODE SEEN SEEN" for each round.
TEST_CHILD_ROLE(race_to_make)
{
    const std::string dir = args.at(0);
    if (!unshare_mounts() || mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m,mode=1777") != 0) {
        test_support::child_say("cannot unshare");
        return 0;
    }
    w32p_namespace_use_shm_dir(dir.c_str());
    const int rounds = std::stoi(args.at(1));
    for (int round = 0; round < rounds; round++) {
        int go[2][2], tell[2][2];
        pid_t makers[2];
        for (int m = 0; m < 2; m++) {
            if (pipe(go[m]) != 0 || pipe(tell[m]) != 0)
                return 2;
            makers[m] = fork();
            if (makers[m] == 0)
                _exit(race_for_name(go[m][0], tell[m][1], static_cast<char>('a' + m), 768u << 10));
        }
        auto release = [&]() {
            for (int m = 0; m < 2; m++)
                if (write(go[m][1], "g", 1) != 1)
                    return false;
            return true;
        };
        std::string line;
        char codes[2][8] = {}, seen[2] = {};
        bool told = release();
        for (int m = 0; m < 2 && told; m++)
            told = read(tell[m][0], codes[m], sizeof codes[m]) > 0;
        told = told && release();
        for (int m = 0; m < 2 && told; m++)
            told = read(tell[m][0], &seen[m], 1) == 1;
        release();
        for (int m = 0; m < 2; m++) {
            int status = -1;
            waitpid(makers[m], &status, 0);
            for (int fd : {go[m][0], go[m][1], tell[m][0], tell[m][1]})
                close(fd);
        }
        if (!told)
            return 3;
        test_support::child_say(std::string(codes[0]) + " " + codes[1] + " " + seen[0] + " " +
                                seen[1]);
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

test_support::child_process start_holder(const std::vector<std::string>& args)
{
    auto child = test_support::child_process::start("hold", args);
    EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), "ready");
    return child;
}

const char* const PRIVATE_MODES = "0700 0700 0600 1777 0600";

// Each user's first use, under any umask, gives the directories and
// entries their modes, and every later use of any user finds them usable.
// Only a user other than root shows it: root opens a directory of mode
// 0000 all the same.
TEST(named_lifetime, namespace_directories_and_entries_get_their_modes_whatever_the_umask)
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
TEST(named_lifetime, directories_of_the_user_left_with_other_modes_are_put_right)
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
TEST(named_lifetime, a_directory_that_cannot_be_given_its_mode_is_refused_with_what_to_run)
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
TEST(named_lifetime, a_squatted_directory_is_refused_with_5_and_a_text_naming_it_and_its_owner)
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
TEST(named_lifetime, an_shm_dir_that_others_could_change_is_refused)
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

TEST(named_lifetime, the_next_create_replaces_what_a_killed_holder_left)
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
TEST(named_lifetime, first_use_sweeps_what_dead_holders_left)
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

// The lowest descriptor number that is free now.
int next_free_descriptor()
{
    int fd = dup(0);
    close(fd);
    return fd;
}

// After fork both processes hold the handle: the name lives until both
// have closed it, whichever goes first; also when the fork found no
// descriptor free to give the child a description of its own.
TEST(named_lifetime, a_forked_child_holds_the_name_as_its_parent_does)
{
    for (bool parent_first : {true, false}) {
        for (bool descriptors_exhausted : {false, true}) {
            SCOPED_TRACE(parent_first ? "the parent closes first" : "the child closes first");
            SCOPED_TRACE(descriptors_exhausted ? "no descriptor free at the fork" : "");
            HANDLE mapping = page_file_memory("forked");
            ASSERT_NE(mapping, nullptr);
            char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
            ASSERT_NE(view, nullptr);
            std::strcpy(view, "before the fork");
            int to_child[2];
            ASSERT_EQ(pipe(to_child), 0);
            rlimit limit;
            ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
            if (descriptors_exhausted) {
                rlimit exhausted = limit;
                exhausted.rlim_cur = static_cast<rlim_t>(next_free_descriptor());
                ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &exhausted), 0);
            }
            pid_t child = fork();
            setrlimit(RLIMIT_NOFILE, &limit);
            ASSERT_GE(child, 0);
            if (child == 0) {
                char go;
                bool closed = parent_first ? read(to_child[0], &go, 1) == 1 && CloseHandle(mapping)
                                           : CloseHandle(mapping);
                _exit(closed ? 0 : 1);
            }
            int status = 0;
            if (parent_first) {
                ASSERT_TRUE(CloseHandle(mapping));
            } else {
                ASSERT_EQ(waitpid(child, &status, 0), child);
            }
            HANDLE again = page_file_memory("forked");
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
            const char* seen = static_cast<const char*>(
                MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
            ASSERT_NE(seen, nullptr);
            EXPECT_STREQ(seen, "before the fork") << "the name ended with the first close";
            UnmapViewOfFile(seen);
            if (parent_first) {
                ASSERT_EQ(write(to_child[1], "x", 1), 1);
                ASSERT_EQ(waitpid(child, &status, 0), child);
            } else {
                ASSERT_TRUE(CloseHandle(mapping));
            }
            EXPECT_EQ(status, 0);
            CloseHandle(again);
            UnmapViewOfFile(view);
            close(to_child[0]);
            close(to_child[1]);
            HANDLE fresh = page_file_memory("forked");
            ASSERT_NE(fresh, nullptr);
            EXPECT_EQ(GetLastError(), 0u) << "still held after both closed";
            CloseHandle(fresh);
        }
    }
}

// The entry of an older object was taken away (by hand, or as what a crash
// left) and a newer object got the name: the older one's close leaves the
// newer entry alone.
TEST(named_lifetime, a_close_removes_only_its_own_entry)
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
TEST(named_lifetime, nothing_of_an_object_stays_after_its_last_close)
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

// Under a file size limit (ulimit -f) of 64 KiB, tries the objects given
// by pairs of arguments (name, size in bytes, and a file to back it or
// "-"), telling what each gave. Args: root, then the pairs.
TEST_CHILD_ROLE(under_file_size_limit)
{
    w32p_namespace_use_shm_dir(args.at(0).c_str());
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 64 << 10;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    for (size_t i = 1; i + 2 < args.size(); i += 3) {
        HANDLE file = args[i + 2] == "-" ? INVALID_HANDLE_VALUE : open_file(args[i + 2]);
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0,
                                            static_cast<DWORD>(std::stoul(args[i + 1])),
                                            args[i].c_str());
        test_support::child_say(mapping != nullptr ? "made" : failure());
        CloseHandle(mapping);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    return 0;
}

// What would grow a file past the limit fails with 223 and a text that
// names the limit, instead of killing the process with SIGXFSZ; nothing of
// it stays.
TEST(named_lifetime, an_object_past_the_file_size_limit_fails_and_leaves_nothing)
{
    test_support::temp_dir files;
    const std::string grown = files.write_file("grown", std::string(PAGE, 'g'));
    const std::string root = private_root::fresh();
    auto child = test_support::child_process::start(
        "under_file_size_limit", {root, "small_memory", "61440", "-", "large_memory", "1048576",
                                  "-", "grown_file", "131072", grown});
    for (const char* name : {"small_memory", "large_memory", "grown_file"}) {
        SCOPED_TRACE(name);
        std::string answer = child.read_line(CHILD_TIMEOUT_MS);
        EXPECT_EQ(answer.rfind("error 223 ", 0), 0u) << answer;
        EXPECT_NE(answer.find("file size limit of this process (ulimit -f) is 65536 bytes"),
                  std::string::npos)
            << answer;
        EXPECT_FALSE(exists(private_root::local_dir(root) + "/" + name));
    }
    EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0) << "killed by SIGXFSZ";
    EXPECT_EQ(test_support::file_size(grown), PAGE);
}

// Offsets in the record of an entry (the layer's README gives the format).
const off_t RECORD_MEMORY_OFFSET = 65536; // memory of one page
const off_t RECORD_VERSION = 6, RECORD_PROTECT = 12, RECORD_SIZE = 16, RECORD_DEVICE = 24;

// The record's bytes where the entry keeps them: in its attribute when it
// is empty (an object over a file), else at `offset`.
class entry_record {
public:
    entry_record(int fd, off_t offset) : fd_(fd), offset_(offset)
    {
        struct stat st;
        in_attribute_ = fstat(fd, &st) == 0 && st.st_size == 0;
        ssize_t length = in_attribute_ ? fgetxattr(fd, NF_RECORD_ATTRIBUTE, bytes_, sizeof bytes_)
                                       : pread(fd, bytes_, sizeof bytes_, offset);
        length_ = length > 0 ? static_cast<size_t>(length) : 0;
    }
    size_t length() const { return length_; }
    unsigned char* at(off_t field) { return bytes_ + field; }
    bool write_back() const
    {
        return in_attribute_
                   ? fsetxattr(fd_, NF_RECORD_ATTRIBUTE, bytes_, length_, 0) == 0
                   : pwrite(fd_, bytes_, length_, offset_) == static_cast<ssize_t>(length_);
    }

private:
    int fd_;
    off_t offset_;
    bool in_attribute_ = false;
    unsigned char bytes_[NF_RECORD_SIZE_MAX];
    size_t length_ = 0;
};

// An entry whose record this library cannot read, or whose file is not
// the one recorded (the same inode on another device), is never taken for
// the object: the next opener of a held name whose record was changed is
// refused, with a text.
TEST(named_lifetime, an_entry_whose_record_does_not_hold_is_refused)
{
    test_support::temp_dir files;
    const std::string backing = files.write_file("recorded", std::string(PAGE, 'r'));
    struct record_case {
        const char* what;
        bool over_file;
        off_t at;
        uint64_t value;
        size_t bytes;
        DWORD code;
        const char* text;
    };
    const std::vector<record_case> cases = {
        {"another version", false, RECORD_VERSION, 3, 1, ERROR_ACCESS_DENIED, "holds no record"},
        {"an unknown protection", false, RECORD_PROTECT, 0x40, 4, ERROR_ACCESS_DENIED,
         "holds no record"},
        {"a size that its offset does not match", false, RECORD_SIZE, 1 << 20, 8,
         ERROR_ACCESS_DENIED, "holds no record"},
        {"another device", true, RECORD_DEVICE, 0, 8, ERROR_FILE_INVALID, "deleted or replaced"},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string entry = private_root::local_dir(private_root::own()) + "/recorded";
        HANDLE file = c.over_file ? open_file(backing) : INVALID_HANDLE_VALUE;
        HANDLE held = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, PAGE, "recorded");
        ASSERT_NE(held, nullptr) << failure();
        int fd = open(entry.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        entry_record record(fd, c.over_file ? 0 : RECORD_MEMORY_OFFSET);
        ASSERT_GT(record.length(), static_cast<size_t>(RECORD_DEVICE + 8));
        uint64_t value = c.value;
        if (c.at == RECORD_DEVICE) {
            std::memcpy(&value, record.at(c.at), sizeof value);
            value += 1;
        }
        std::memcpy(record.at(c.at), &value, c.bytes);
        ASSERT_TRUE(record.write_back());
        close(fd);

        HANDLE again = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, PAGE, "recorded");
        EXPECT_EQ(again, nullptr);
        EXPECT_EQ(GetLastError(), c.code);
        EXPECT_NE(error_text(c.code).find(c.text), std::string::npos) << error_text(c.code);
        CloseHandle(again);
        CloseHandle(held);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        EXPECT_FALSE(exists(entry));
    }
}

// Where the file system keeps no extended attributes of users, the record
// of an object over a file is the entry's bytes, and a second opener reads
// it there.
TEST(named_lifetime, without_extended_attributes_the_record_is_the_entry_s_bytes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a mount of its own needs root here";
    test_support::temp_dir files;
    const std::string backing = files.write_file("data", std::string(PAGE, 'd'));
    const std::string root = files.path("ramfs");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    auto child = test_support::child_process::start("no_attributes", {root, backing});
    std::string size = child.read_line(CHILD_TIMEOUT_MS);
    if (size == "cannot unshare") {
        EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0);
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(size, std::to_string(NF_RECORD_HEADER_SIZE + backing.size()));
    EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), "dddd");
    EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), "gone");
    EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0);
}

// What a killed holder left at a name gives way to the next object made
// there, and the name then leads to that one: over a file of a shorter
// path, or over the same file with less protection.
TEST(named_lifetime, a_name_taken_up_again_leads_to_the_new_object)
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

// A name leads to its object, never to whatever file has that path now:
// an opener with a description of the object's file gets it wherever the
// file went; by the path, a file that is not the object's is refused at
// once with a text, as is a FIFO put there (it is never opened so as to
// wait).
TEST(named_lifetime, a_name_never_leads_to_another_file_at_its_path)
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
        EXPECT_NE(
            error_text(ERROR_FILE_INVALID).find(path + ", which has been deleted or replaced"),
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
TEST(named_lifetime, a_file_opened_through_a_link_is_reached_through_it)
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

// Whatever stands at a name that is not an entry of ours (in the machine's
// namespace anyone may put anything there) is refused at once with 5:
// never followed, never opened so as to wait, never removed.
TEST(named_lifetime, what_is_not_an_entry_of_ours_is_refused_at_once)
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
        const std::string entry = private_root::global_dir(root) + "/planted";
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

// A process of the user that cannot see the file (a private /tmp, another
// mount namespace) finds the object live: it cannot reach it, and removes
// nothing, neither at its first use nor when it asks for the name.
TEST(named_lifetime, a_process_that_cannot_see_the_file_leaves_its_name_alone)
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

// Named memory is backed when the open succeeds: what the directory cannot
// hold fails at once with a text, and memory made before the directory
// filled up is written without SIGBUS.
TEST(named_lifetime, named_memory_is_reserved_when_it_is_made)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a tmpfs of its own needs root here";
    const std::string dir = private_root::fresh();
    auto child = test_support::child_process::start("small_shm", {dir});
    std::string too_large = child.read_line(CHILD_TIMEOUT_MS);
    if (too_large == "cannot unshare")
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(too_large.rfind("error " + std::to_string(ERROR_COMMITMENT_LIMIT), 0), 0u)
        << too_large;
    EXPECT_NE(too_large.find("cannot hold 2097152 bytes more (No space left on device)"),
              std::string::npos)
        << too_large;
    EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), "written");
    EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0) << "killed by SIGBUS";
}

// Two processes that make the same name at the same moment get one object:
// one makes it and the other joins it, also where the file system holds
// one copy of the memory alone (who makes it is settled before the memory
// is reserved).
TEST(named_lifetime, two_makers_of_one_name_at_once_get_one_object)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a tmpfs of its own needs root here";
    const int rounds = 60;
    auto child = test_support::child_process::start(
        "race_to_make", {private_root::fresh(), std::to_string(rounds)});
    for (int round = 0; round < rounds; round++) {
        std::string answer = child.read_line(CHILD_TIMEOUT_MS);
        if (answer == "cannot unshare")
            GTEST_SKIP() << "no mount namespace here";
        const bool one_made = answer == "0 183 a a" || answer == "183 0 b b";
        EXPECT_TRUE(one_made) << "round " << round << ": " << answer;
        if (!one_made)
            break;
    }
    EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0);
}

} // namespace
