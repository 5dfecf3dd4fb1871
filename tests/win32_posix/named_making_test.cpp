// Making an object: its memory reserved at creation, the file size limit,
// and two makers of one name at once.
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "named_test_helpers.h"
#include "namespace_dirs.h"
#include "private_root.h"
#include "temp_dir.h"

namespace {

using namespace named_test;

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
// is reserved).
TEST(named_making, two_makers_of_one_name_at_once_get_one_object)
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
