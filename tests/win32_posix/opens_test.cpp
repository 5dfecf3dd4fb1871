// Opens that never wait and never take another user's planted file: what
// CreateFileA refuses at once (a FIFO, a device, a file under a lease, a
// conflict while the gate is held), and that an open of a creating
// disposition without O_CREAT is kept only for the opener's own file. The
// layer's open is swapped for one that notes its flags, so that the flags of
// the layer's opens can be seen.
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "byte_lock.h"
#include "kernel_objects.h"
#include "other_user.h"
#include "share_claims.h"
#include "sys_calls.h"
#include "temp_dir.h"

namespace {

struct seen_open {
    std::string path;
    int flags;
};

std::vector<seen_open> seen_opens;

using open_call = int (*)(const char*, int, mode_t);
const open_call layer_open = reinterpret_cast<open_call>(w32p_get_call("open"));

int noting_open(const char* path, int flags, mode_t mode)
{
    seen_opens.push_back({path, flags});
    return layer_open(path, flags, mode);
}

const bool noting_opens = w32p_set_call(
                              "open", reinterpret_cast<w32p_call_function>(&noting_open)) != FALSE;

const DWORD READ_WRITE = GENERIC_READ | GENERIC_WRITE;
const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE;
const uid_t NOBODY = test_support::NOBODY;
// Far beyond the layer's own bound on a wait (a few milliseconds).
const int OPEN_BOUND_MS = 10000;

using test_support::open_file;

// The open made in a child process: "ok", its last error, or "waited" when
// it has not ended within the bound, so that an open that waits fails the
// test instead of hanging it.
std::string open_in_child(const std::string& path, DWORD access, DWORD share, DWORD creation)
{
    pid_t child = fork();
    if (child == 0) {
        HANDLE h = open_file(path, access, share, creation);
        _exit(h != INVALID_HANDLE_VALUE ? 0 : static_cast<int>(GetLastError() & 0xff));
    }
    if (child < 0)
        return "fork failed";
    for (int waited_ms = 0; waited_ms < OPEN_BOUND_MS; waited_ms += 5) {
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            if (!WIFEXITED(status))
                return "crashed";
            return WEXITSTATUS(status) == 0 ? "ok" : std::to_string(WEXITSTATUS(status));
        }
        usleep(5000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return "waited";
}

const std::string NOT_SUPPORTED = std::to_string(ERROR_NOT_SUPPORTED);
const std::string SHARING_VIOLATION = std::to_string(ERROR_SHARING_VIOLATION);

class opens : public ::testing::Test {
protected:
    test_support::temp_dir dir;
};

TEST_F(opens, of_what_is_not_a_regular_file_fail_at_once)
{
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct refused_case {
        const char* what;
        std::string path;
        DWORD access;
        DWORD creation;
    };
    const refused_case cases[] = {
        {"a FIFO without a writer, for reading", fifo, GENERIC_READ, OPEN_EXISTING},
        {"a FIFO, for reading and writing", fifo, READ_WRITE, OPEN_EXISTING},
        {"a FIFO, open or create", fifo, READ_WRITE, OPEN_ALWAYS},
        {"a character device", "/dev/null", GENERIC_READ, OPEN_EXISTING},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(open_in_child(c.path, c.access, SHARE_ALL, c.creation), NOT_SUPPORTED);
    }
}

TEST_F(opens, of_a_file_under_another_processs_lease_fail_at_once)
{
    const std::string path = dir.write_file("leased", "data");
    int leased = open(path.c_str(), O_RDONLY);
    ASSERT_GE(leased, 0);
    // The break of the lease is told by SIGIO, which would end this process.
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGIO, &ignore, &before);
    if (fcntl(leased, F_SETLEASE, F_RDLCK) != 0) {
        int error = errno;
        close(leased);
        sigaction(SIGIO, &before, nullptr);
        GTEST_SKIP() << "no read lease here (" << strerror(error) << "): fs.leases-enable?";
    }
    EXPECT_EQ(open_in_child(path, READ_WRITE, SHARE_ALL, OPEN_EXISTING), SHARING_VIOLATION);
    EXPECT_EQ(open_in_child(path, GENERIC_READ, SHARE_ALL, OPEN_EXISTING), "ok");
    close(leased);
    sigaction(SIGIO, &before, nullptr);
}

// A description of our own holding the gate's byte stands for the gate held
// by a process that was stopped in it.
TEST_F(opens, with_the_gate_held_do_not_wait)
{
    const std::string path = dir.write_file("gated", "data");
    int gate = open(path.c_str(), O_RDONLY);
    ASSERT_GE(gate, 0);
    ASSERT_TRUE(test_support::lock_byte(gate, F_RDLCK, W32P_SHARE_GATE_BYTE));
    struct gate_case {
        const char* what;
        DWORD holder_share;
        std::string expected;
    };
    // The opener in the child reads and writes, sharing both.
    const gate_case cases[] = {
        {"a conflict, which needs the gate", FILE_SHARE_READ, SHARING_VIOLATION},
        {"no conflict, which passes by it", SHARE_ALL, "ok"},
    };
    for (const gate_case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE holder = open_file(path, GENERIC_READ, c.holder_share, OPEN_EXISTING);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE) << GetLastError();
        EXPECT_EQ(open_in_child(path, READ_WRITE, SHARE_ALL, OPEN_EXISTING), c.expected);
        EXPECT_TRUE(CloseHandle(holder));
    }
    close(gate);
}

// With fs.protected_regular the kernel refuses an O_CREAT open of another
// user's file planted in a sticky directory, and checks no open without
// O_CREAT: the layer keeps a file that such an open found only when it is
// the opener's own, which the kernel never refuses, and opens any other
// again with O_CREAT.
TEST_F(opens, that_may_create_keep_an_unchecked_open_only_of_their_own_file)
{
    const std::string existing = dir.write_file("existing", "data");
    const std::string empty = dir.write_file("empty", "");
    const std::string foreign = dir.write_file("foreign", "data");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(foreign.c_str(), NOBODY, NOBODY), 0);
    }
    struct creating_case {
        const char* what;
        std::string path;
        DWORD creation;
        DWORD last_error;
        size_t opens;
        int last_flags; // O_CREAT and O_EXCL as the open that is kept has them
    };
    const creating_case cases[] = {
        {"open or create, missing", dir.path("new_1"), OPEN_ALWAYS, ERROR_SUCCESS, 2,
         O_CREAT | O_EXCL},
        {"open or create, existing", existing, OPEN_ALWAYS, ERROR_ALREADY_EXISTS, 1, 0},
        {"open or create, existing and empty", empty, OPEN_ALWAYS, ERROR_ALREADY_EXISTS, 1, 0},
        {"create always, missing", dir.path("new_2"), CREATE_ALWAYS, ERROR_SUCCESS, 2,
         O_CREAT | O_EXCL},
        {"create always, existing", existing, CREATE_ALWAYS, ERROR_ALREADY_EXISTS, 1, 0},
        {"open or create, another user's", foreign, OPEN_ALWAYS, ERROR_ALREADY_EXISTS, 2, O_CREAT},
        {"create always, another user's", foreign, CREATE_ALWAYS, ERROR_ALREADY_EXISTS, 2, O_CREAT},
    };
    ASSERT_TRUE(noting_opens);
    for (const creating_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.path == foreign && !root)
            continue;
        seen_opens.clear();
        HANDLE h = open_file(c.path, READ_WRITE, 0, c.creation);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        EXPECT_EQ(GetLastError(), c.last_error);
        EXPECT_TRUE(CloseHandle(h));
        ASSERT_EQ(seen_opens.size(), c.opens);
        for (const seen_open& o : seen_opens)
            EXPECT_EQ(o.path, c.path);
        EXPECT_EQ(seen_opens.back().flags & (O_CREAT | O_EXCL), c.last_flags)
            << "flags " << std::hex << seen_opens.back().flags;
    }
}

int protected_regular_level()
{
    std::ifstream setting("/proc/sys/fs/protected_regular");
    int level = 0;
    setting >> level;
    return level;
}

TEST_F(opens, never_take_another_users_file_planted_in_a_sticky_directory)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the planted file to user " << NOBODY;
    if (protected_regular_level() < 1) {
        GTEST_SKIP()
            << "fs.protected_regular is 0 on this machine: the kernel opens a planted file "
               "even with O_CREAT (that the layer asks with it is shown by "
               "that_may_create_keep_an_unchecked_open_only_of_their_own_file)";
    }
    const std::string sticky = dir.make_subdir("sticky");
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    // A file another user made there: for the kernel's rule only its owner counts.
    const std::string planted = sticky + "/planted";
    std::ofstream(planted) << "planted";
    ASSERT_EQ(chown(planted.c_str(), NOBODY, NOBODY), 0);
    for (DWORD creation : {static_cast<DWORD>(OPEN_ALWAYS), static_cast<DWORD>(CREATE_ALWAYS)}) {
        SCOPED_TRACE(creation);
        EXPECT_EQ(open_file(planted, READ_WRITE, 0, creation), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(test_support::read_file(planted), "planted");
}

} // namespace
