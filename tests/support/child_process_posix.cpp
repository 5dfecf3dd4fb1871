/*
 * Starts the test executable again through posix_spawn with two pipes as its stdin and stdout,
 * then exchanges lines with it and collects its exit status. The parent's read_line() and the
 * child's child_hear() share one reader, which keeps surplus bytes for the next call. Waiting and
 * killing both record the exit code and set the same reaped flag, after which the pid is neither
 * signalled nor waited for again. Destroying the object kills a child still running, then closes
 * the parent's pipe ends.
 */
#include "child_process.h"
#include "line_buffer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support {

namespace {

// Monotonic, so a change of the wall clock cannot stretch or cut a timeout.
long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Lines from a descriptor, buffered, each read bounded by poll().
struct line_reader {
    int fd = -1;
    std::string buffer;
    bool eof = false;

    std::string read_line(int timeout_ms)
    {
        // Fixed once, so that interrupted calls and partial lines do not restart the timeout.
        const long long deadline = now_ms() + timeout_ms;
        for (;;) {
            std::string line;
            // The buffer is tried before the end-of-file and deadline checks: lines that arrived
            // together with the end of output are still handed out, one per call.
            if (take_line(buffer, line))
                return line;
            long long left = deadline - now_ms();
            if (eof || fd < 0 || left < 0)
                return "";
            pollfd p{fd, POLLIN, 0};
            int ready = poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return "";
            char chunk[4096];
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            // A read error counts as end of output too; the next pass looks in the buffer once
            // more before giving up.
            if (n <= 0)
                eof = true;
            else
                buffer.append(chunk, static_cast<size_t>(n));
        }
    }
};

// A signal death maps to 128 plus the signal number, so SIGKILL (9) gives 137, the code the
// Windows variant passes to TerminateProcess.
int decode_status(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Resetting to -1 makes a second close harmless: after close_stdin() the destructor must not close
// a number the system may have reused.
void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

struct child_process::impl {
    pid_t pid = -1;
    int to_child = -1;
    line_reader from_child;
    bool reaped = false;
    int exit_code = -1;

    void kill()
    {
        // Once reaped, the pid may belong to another process, so it must not be signalled.
        if (reaped)
            return;
        ::kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        exit_code = decode_status(status);
        reaped = true;
    }

    ~impl()
    {
        kill();
        close_fd(to_child);
        close_fd(from_child.fd);
    }
};

child_process::child_process(std::unique_ptr<impl> p) : impl_(std::move(p)) {}
// Defaulted here because unique_ptr needs the complete impl to delete it. A moved-from object
// holds no impl, so only destroy it or assign to it.
child_process::child_process(child_process&&) noexcept = default;
child_process& child_process::operator=(child_process&&) noexcept = default;
child_process::~child_process() = default;

child_process child_process::start(const std::string& role, const std::vector<std::string>& args)
{
    // A write to a child that already died must fail with EPIPE, not end
    // the test process.
    std::signal(SIGPIPE, SIG_IGN);

    // The program's own path rather than /proc/self/exe, which under
    // Valgrind names the tool; Valgrind answers readlink with the program.
    char self[4096];
    // readlink does not terminate its result; one byte is kept back for the '\0'.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        throw std::runtime_error("cannot read /proc/self/exe");
    self[length] = '\0';

    int in_pipe[2];
    int out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        throw std::runtime_error("pipe2 failed");
    }

    // dup2 onto 0 and 1 clears close-on-exec there; every other end closes
    // at exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);

    // The child starts with SIGPIPE back at its default action.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> words{self, "--child", role};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, which must stay unchanged until posix_spawn
    // returns.
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);

    pid_t pid = -1;
    // The error comes back as the result, not in errno. The child's pipe ends are then closed here
    // in either case; a write end left open would hide the end of output from read_line().
    int rc = posix_spawn(&pid, self, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    if (rc != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
    }

    auto p = std::make_unique<impl>();
    p->pid = pid;
    p->to_child = in_pipe[1];
    p->from_child.fd = out_pipe[0];
    return child_process(std::move(p));
}

std::string child_process::read_line(int timeout_ms)
{
    return impl_->from_child.read_line(timeout_ms);
}

void child_process::write_line(const std::string& line)
{
    std::string data = line + "\n";
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0 && impl_->to_child >= 0) {
        ssize_t n = ::write(impl_->to_child, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the child is gone; its silence fails the test
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void child_process::close_stdin()
{
    close_fd(impl_->to_child);
}

int child_process::wait(int timeout_ms)
{
    const long long deadline = now_ms() + timeout_ms;
    while (!impl_->reaped) {
        int status = 0;
        // Polled without blocking, and before the deadline check, so even a timeout of 0 collects
        // a child that has already exited.
        pid_t r = waitpid(impl_->pid, &status, WNOHANG);
        if (r == impl_->pid) {
            impl_->exit_code = decode_status(status);
            impl_->reaped = true;
        } else if (r < 0 && errno != EINTR) {
            return -1;
        } else if (now_ms() >= deadline) {
            impl_->kill();
            return -1;
        } else {
            usleep(500);
        }
    }
    return impl_->exit_code;
}

void child_process::kill()
{
    impl_->kill();
}

std::string child_hear(int timeout_ms)
{
    // Static, so that lines read ahead from stdin survive until the next call.
    static line_reader from_parent{0, {}, false};
    return from_parent.read_line(timeout_ms);
}

} // namespace test_support
