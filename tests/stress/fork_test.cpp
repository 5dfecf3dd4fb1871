// fork at any moment of other threads' opens and destructions: the child,
// which has only the forking thread, can use the library at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "leak_check.h"
#include "namespace_entries.h"
#include "open_test_util.h"
#include "temp_dir.h"
#include "test_steps.h"

using namespace open_test;

namespace {

constexpr int THREADS = 4;
constexpr uint32_t SIZE = 4096;
constexpr int DEFAULT_ROUNDS = 200;
// Far more than a child needs, even under a sanitizer or Valgrind.
constexpr auto CHILD_TIMEOUT = std::chrono::seconds(20);

// Exit codes of a child.
constexpr int CHILD_OK = 0;
constexpr int CHILD_FILE_FAILED = 1;
constexpr int CHILD_MEMORY_FAILED = 2;

// Writes value at offset of the view, when the open gave one.
bool write_through(const open_result& r, size_t offset, uint64_t value)
{
    if (r.status != MMAP_OK)
        return false;
    memcpy(r.base() + offset, &value, sizeof value);
    return true;
}

// Every thread and every child writes only its own slot.
size_t slot(int writer)
{
    return static_cast<size_t>(writer) * sizeof(uint64_t);
}

struct shared_objects {
    std::string file;
    std::string name;
};

// One open and destruction of each kind; what a thread repeats and what a
// child does once. The handles go at the end of the scope.
int open_write_destroy(const shared_objects& objects, int writer, uint64_t value)
{
    open_result file = open_handle(objects.file, R | W | S);
    if (!write_through(file, slot(writer), value))
        return CHILD_FILE_FAILED;
    open_result memory = open_handle(nullptr, objects.name.c_str(), SIZE, R | W);
    if (!write_through(memory, slot(writer), value))
        return CHILD_MEMORY_FAILED;
    return CHILD_OK;
}

// The child's exit code, or -1 when it had to be killed after the timeout.
int wait_or_kill(pid_t child)
{
    auto deadline = std::chrono::steady_clock::now() + CHILD_TIMEOUT;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class fork_test : public test_support::leak_checked_test {
protected:
    test_support::temp_dir dir;
    std::string stem = unique_map_name("fork");
};

TEST_F(fork_test, a_child_forked_during_opens_and_destructions_uses_the_library_at_once)
{
    shared_objects objects{dir.write_file(stem + ".bin", std::string(SIZE, '\0')),
                           stem + "_memory"};
    std::atomic<bool> stop{false};
    std::atomic<int> thread_failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (uint64_t value = 1; !stop.load(std::memory_order_relaxed); ++value)
                if (open_write_destroy(objects, t, value) != CHILD_OK)
                    thread_failures++;
        });
    }
    const int rounds = stress::test_steps(DEFAULT_ROUNDS);
    int stuck = 0, failed = 0, round = 0;
    for (; round < rounds && stuck == 0; ++round) {
        pid_t child = fork();
        if (child < 0) {
            ADD_FAILURE() << "fork: " << strerror(errno);
            break;
        }
        if (child == 0)
            _exit(open_write_destroy(objects, THREADS, static_cast<uint64_t>(round) + 1));
        int code = wait_or_kill(child);
        if (code == -1)
            stuck++;
        else if (code != CHILD_OK)
            failed++;
    }
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(stuck, 0) << "a child waited for a lock held at the fork, in round " << round;
    EXPECT_EQ(failed, 0) << "of " << round << " children";
    EXPECT_EQ(thread_failures.load(), 0);
    EXPECT_EQ(test_support::namespace_entries_with(stem), std::vector<std::string>{});
}

} // namespace
