// Making an object: its memory reserved at creation, the file size limit,
// and two makers of one name at once.
#include <cstring>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "byte_lock.h"
#include "named_format/layout.h"
#include "named_format/record.h"
#include "named_test_helpers.h"
#include "other_user.h"
#include "namespace_dirs.h"
#include "private_root.h"
#include "temp_dir.h"

namespace {

using namespace named_test;

// What grows a file or an entry to exactly the limit is within it: memory
// whose entry, its record included, ends at the limit, and a file grown to
// it.
TEST(named_making, an_object_at_exactly_the_file_size_limit_is_made)
{
    test_support::temp_dir files;
    const std::string grown = files.write_file("grown", std::string(PAGE, 'g'));
    const uint64_t memory = 65536;
    const uint64_t limit = nf_record_offset(NF_RECORD_MEMORY, memory) + NF_RECORD_HEADER_SIZE;
    auto child = test_support::child_process::start("under_file_size_limit",
                                                    {private_root::fresh(), std::to_string(limit),
                                                     "memory", std::to_string(memory), "-",
                                                     "grown_file", std::to_string(limit), grown});
    EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), "made");
    EXPECT_EQ(child.read_line(CHILD_TIMEOUT_MS), "made");
    EXPECT_EQ(child.wait(CHILD_TIMEOUT_MS), 0) << "killed by SIGXFSZ";
    EXPECT_EQ(test_support::file_size(grown), limit);
}

// Args: a directory to make a tmpfs of 1 MiB of and use as the root.
// Tells what too large a size gives, then makes 512 KiB, fills the rest of
// the tmpfs with a file and writes every page of the memory.
TEST_CHILD_ROLE(small_shm)
{
    const std::string dir = args.at(0);
    if (!mounted_privately("tmpfs", dir, "size=1m,mode=1777"))
        return 0;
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

// One of two makers that race for a name: waits for a byte on ready_fd,
// makes or opens the memory (or the object over the file, when one is
// given), writes its mark when it made it, tells on tell_fd what it got and
// what the memory holds once both have told, then closes. Called in a
// child forked for it.
int race_for_name(int go_fd, int tell_fd, char mark, DWORD size, const std::string& file)
{
    char go;
    HANDLE backing = file.empty() ? INVALID_HANDLE_VALUE : open_file(file);
    if (read(go_fd, &go, 1) != 1 || (!file.empty() && backing == INVALID_HANDLE_VALUE))
        return 1;
    HANDLE mapping = file.empty()
                         ? page_file_memory("raced", size)
                         : CreateFileMappingA(backing, nullptr, PAGE_READWRITE, 0, size, "raced");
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
    return view != nullptr && UnmapViewOfFile(view) && CloseHandle(mapping) &&
                   (file.empty() || CloseHandle(backing))
               ? 0
               : 1;
}

// Args: a directory to make a tmpfs of 1 MiB of and use as the root, a
// number of rounds, and a file of one page or "-". Each round, two
// processes released at the same moment make the same 768 KiB of memory,
// of which the tmpfs holds one copy, or the same object over the file;
// tells "CODE CODE SEEN SEEN" for each round.
TEST_CHILD_ROLE(race_to_make)
{
    const std::string dir = args.at(0);
    if (!mounted_privately("tmpfs", dir, "size=1m,mode=1777"))
        return 0;
    w32p_namespace_use_shm_dir(dir.c_str());
    const int rounds = std::stoi(args.at(1));
    const std::string file = args.at(2) == "-" ? "" : args.at(2);
    const DWORD size = file.empty() ? 768u << 10 : PAGE;
    for (int round = 0; round < rounds; round++) {
        int go[2][2], tell[2][2];
        pid_t makers[2];
        for (int m = 0; m < 2; m++) {
            if (pipe(go[m]) != 0 || pipe(tell[m]) != 0)
                return 2;
            makers[m] = fork();
            if (makers[m] == 0) {
                // Only the parent writes to a maker, so that a parent that
                // ends ends its wait.
                for (int k = 0; k <= m; k++) {
                    close(go[k][1]);
                    close(tell[k][0]);
                    if (k < m) {
                        close(go[k][0]);
                        close(tell[k][1]);
                    }
                }
                _exit(race_for_name(go[m][0], tell[m][1], static_cast<char>('a' + m), size, file));
            }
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

// Under a file size limit (ulimit -f) of the bytes given, tries the
// objects given by triples of arguments (name, size in bytes, and a file to
// back it or "-"), telling what each gave. Args: root, limit, then the
// triples.
TEST_CHILD_ROLE(under_file_size_limit)
{
    w32p_namespace_use_shm_dir(args.at(0).c_str());
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(std::stoull(args.at(1)));
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    for (size_t i = 2; i + 2 < args.size(); i += 3) {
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

// What would grow a file past the limit fails with ERROR_FILE_TOO_LARGE
// and a text that
// names the limit, instead of killing the process with SIGXFSZ; nothing of
// it stays.
TEST(named_making, an_object_past_the_file_size_limit_fails_and_leaves_nothing)
{
    test_support::temp_dir files;
    const std::string grown = files.write_file("grown", std::string(PAGE, 'g'));
    const std::string root = private_root::fresh();
    auto child = test_support::child_process::start(
        "under_file_size_limit", {root, "65536", "small_memory", "61440", "-", "large_memory",
                                  "1048576", "-", "grown_file", "131072", grown});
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

// Named memory is backed when the open succeeds: what the directory cannot
// hold fails at once with a text, and memory made before the directory
// filled up is written without SIGBUS.
TEST(named_making, named_memory_is_reserved_when_it_is_made)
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
// is reserved), and for an object over a file, made by its record alone.
TEST(named_making, two_makers_of_one_name_at_once_get_one_object)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a tmpfs of its own needs root here";
    test_support::temp_dir files;
    const int rounds = 60;
    for (const std::string& file :
         {std::string("-"), files.write_file("raced", std::string(PAGE, '-'))}) {
        SCOPED_TRACE(file == "-" ? "memory" : "over a file");
        auto child = test_support::child_process::start(
            "race_to_make", {private_root::fresh(), std::to_string(rounds), file});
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
}

// An object over a file is made by writing its record under the read
// lock: an opener that finds the entry held with no record yet waits for
// the record, or for the maker to give up, instead of refusing the entry.
// The maker here is this process, which gives up after 300 ms.
TEST(named_making, an_entry_held_before_its_record_is_written_is_waited_for)
{
    const std::string root = private_root::fresh();
    auto warm_up = test_support::child_process::start("use_once", {root, "warm_up"});
    ASSERT_EQ(warm_up.read_line(CHILD_TIMEOUT_MS), "done");
    ASSERT_EQ(warm_up.wait(CHILD_TIMEOUT_MS), 0);
    const std::string entry = private_root::local_dir(root) + "/unwritten";
    int maker = open(entry.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(maker, 0);
    ASSERT_TRUE(test_support::lock_byte(maker, F_RDLCK, NF_HOLDER_BYTE));
    auto joiner = test_support::child_process::start("use_once", {root, "unwritten"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(maker);
    EXPECT_EQ(joiner.read_line(CHILD_TIMEOUT_MS), "done");
    EXPECT_EQ(joiner.wait(CHILD_TIMEOUT_MS), 0);
}

// A user for whom a mode closes a file: root's children become another.
bool become_a_user_modes_bind()
{
    return geteuid() != 0 || test_support::become_nobody();
}

// Args: root, umask (octal), rounds, name. Once told to go, makes and
// closes the name as many times, and tells how many opens failed and the
// first failure.
TEST_CHILD_ROLE(open_under_umask)
{
    if (!become_a_user_modes_bind())
        return 2;
    umask(static_cast<mode_t>(std::stoul(args.at(1), nullptr, 8)));
    w32p_namespace_use_shm_dir(args.at(0).c_str());
    test_support::child_say("ready");
    test_support::child_hear(CHILD_TIMEOUT_MS);
    int failed = 0;
    std::string first;
    for (int round = 0; round < std::stoi(args.at(2)); round++) {
        HANDLE mapping = page_file_memory(args.at(3).c_str());
        if (mapping == nullptr && failed++ == 0)
            first = failure();
        CloseHandle(mapping);
    }
    test_support::child_say(std::to_string(failed) + " " + first);
    return 0;
}

// Args: root, then "open" or "sweep". An entry left at mode 0000 by a
// maker under umask 0777 that was killed: "open" leaves one after this
// process's first use and tells what the next open of its name gives, then
// leaves another, "swept"; "sweep" is a fresh process's first use, which
// tells whether "swept" is left.
TEST_CHILD_ROLE(umask_leftovers)
{
    if (!become_a_user_modes_bind())
        return 2;
    w32p_namespace_use_shm_dir(args.at(0).c_str());
    const std::string local = private_root::local_dir(args.at(0)) + "/";
    auto leave = [&](const char* name) {
        return close(open((local + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0)) == 0;
    };
    HANDLE first_use = page_file_memory(args.at(1) == "open" ? "first_use" : "sweeping");
    CloseHandle(first_use);
    if (args.at(1) == "sweep") {
        test_support::child_say(exists(local + "swept") ? "left" : "gone");
        return 0;
    }
    if (first_use == nullptr || !leave("left"))
        return 3;
    HANDLE mapping = page_file_memory("left");
    test_support::child_say(mapping != nullptr && GetLastError() == 0 ? "made" : failure());
    CloseHandle(mapping);
    return leave("swept") ? 0 : 4;
}

// The umask never matters: an entry that a maker made through it, before
// it gave the entry its mode, is one being made to the maker's other
// processes, which wait for it, and one left by a killed maker gives way
// to the next open and to the next first use.
TEST(named_making, the_umask_of_a_maker_never_refuses_its_user_the_name)
{
    if (geteuid() == 0 && !test_support::can_become_another_user())
        GTEST_SKIP() << "root opens an entry of any mode";
    const std::string root = private_root::fresh();
    const int rounds = 400;
    std::vector<test_support::child_process> makers;
    for (int m = 0; m < 2; m++) {
        makers.push_back(test_support::child_process::start(
            "open_under_umask", {root, "0377", std::to_string(rounds), "umasked"}));
        ASSERT_EQ(makers.back().read_line(CHILD_TIMEOUT_MS), "ready");
    }
    for (auto& maker : makers)
        maker.write_line("go");
    for (auto& maker : makers) {
        EXPECT_EQ(maker.read_line(CHILD_TIMEOUT_MS), "0 ");
        EXPECT_EQ(maker.wait(CHILD_TIMEOUT_MS), 0);
    }

    auto opener = test_support::child_process::start("umask_leftovers", {root, "open"});
    EXPECT_EQ(opener.read_line(CHILD_TIMEOUT_MS), "made");
    EXPECT_EQ(opener.wait(CHILD_TIMEOUT_MS), 0);
    auto sweeper = test_support::child_process::start("umask_leftovers", {root, "sweep"});
    EXPECT_EQ(sweeper.read_line(CHILD_TIMEOUT_MS), "gone");
    EXPECT_EQ(sweeper.wait(CHILD_TIMEOUT_MS), 0);
}

// A maker that reserves much memory, or grows a large file, holds its
// entry's write lock for as long as that takes, seconds for gigabytes: a
// joiner waits for it while the entry or the file grows, and only one that
// stopped is given up on, with a text that says so. The maker here is this
// process, which grows the entry or the file for 2.4 s and then gives the
// name up, or stops at once.
TEST(named_making, a_joiner_waits_for_a_maker_at_work_and_not_for_a_stopped_one)
{
    test_support::temp_dir files;
    const std::string root = private_root::fresh();
    auto warm_up = test_support::child_process::start("use_once", {root, "warm_up"});
    ASSERT_EQ(warm_up.read_line(CHILD_TIMEOUT_MS), "done");
    ASSERT_EQ(warm_up.wait(CHILD_TIMEOUT_MS), 0);
    const std::string entry = private_root::local_dir(root) + "/slow";
    const struct {
        const char* what;
        bool over_file;
        bool working;
    } cases[] = {
        {"a maker reserving memory", false, true},
        {"a maker growing the object's file", true, true},
        {"a stopped maker", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = files.write_file("data", std::string(PAGE, 'd'));
        int maker = open(entry.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(maker, 0);
        ASSERT_TRUE(test_support::lock_byte(maker, F_WRLCK, NF_HOLDER_BYTE));
        int grown = c.over_file ? open(data.c_str(), O_RDWR | O_CLOEXEC) : maker;
        auto joiner = c.over_file ? test_support::child_process::start("hold", {root, "slow", data})
                                  : test_support::child_process::start("use_once", {root, "slow"});
        for (int step = 1; c.working && step <= 12; step++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ASSERT_EQ(fallocate(grown, 0, 0, step * (256 << 10)), 0);
        }
        if (c.working) {
            ASSERT_EQ(unlink(entry.c_str()), 0);
            close(maker);
            EXPECT_EQ(joiner.read_line(CHILD_TIMEOUT_MS), c.over_file ? "ready" : "done");
            joiner.close_stdin();
            EXPECT_EQ(joiner.wait(CHILD_TIMEOUT_MS), 0);
        } else {
            EXPECT_EQ(joiner.read_line(CHILD_TIMEOUT_MS),
                      "error 32 The file is in use by an opener that does not share it: the "
                      "named object is being made or removed by another process that has "
                      "stopped, with no progress for a second (a stopped or hung process).");
            unlink(entry.c_str());
            close(maker);
            EXPECT_EQ(joiner.wait(CHILD_TIMEOUT_MS), 1);
        }
        if (c.over_file)
            close(grown);
    }
}

} // namespace
