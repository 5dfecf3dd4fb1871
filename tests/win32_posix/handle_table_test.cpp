// Handles are values of the layer's table: a closed or made-up value is
// refused, also once its slot serves another object, and the table holds
// up under threads and forks.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "hang_guard.h"
#include "kernel_objects.h"
#include "temp_dir.h"

namespace {

HANDLE offset_handle(HANDLE handle, intptr_t delta)
{
    return reinterpret_cast<HANDLE>(reinterpret_cast<intptr_t>(handle) + delta);
}

bool refused(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    SetLastError(0);
    return !GetFileInformationByHandle(handle, &info) && GetLastError() == ERROR_INVALID_HANDLE;
}

class handle_table : public ::testing::Test {
protected:
    test_support::temp_dir dir;
    const std::string path = dir.write_file("data", "x");
};

TEST_F(handle_table, closed_and_made_up_values_are_refused_with_6)
{
    HANDLE closed = test_support::open_file(path, GENERIC_READ);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(closed));
    HANDLE reused = test_support::open_file(path, GENERIC_READ); // takes the freed slot
    ASSERT_NE(reused, INVALID_HANDLE_VALUE);
    EXPECT_NE(reused, closed);
    EXPECT_NE(reused, nullptr);

    EXPECT_TRUE(refused(closed));
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    for (HANDLE made_up :
         {reinterpret_cast<HANDLE>(1), reinterpret_cast<HANDLE>(4), offset_handle(reused, 1),
          offset_handle(reused, 4 * 1000), offset_handle(reused, intptr_t{1} << 40)}) {
        EXPECT_TRUE(refused(made_up)) << made_up;
    }
    EXPECT_FALSE(refused(reused)) << "the live handle was caught up";

    // A value of another kind of object is as foreign as a made-up one.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                        nullptr);
    ASSERT_NE(mapping, nullptr);
    EXPECT_TRUE(refused(mapping));
    EXPECT_EQ(MapViewOfFile(reused, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_TRUE(CloseHandle(reused));
}

TEST_F(handle_table, threads_opening_using_and_closing_never_meet_each_others_handles)
{
    const int threads = 8;
    const int rounds = 2000;
    std::atomic<int> faults{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; i++) {
                HANDLE handle = test_support::open_file(path, GENERIC_READ);
                BY_HANDLE_FILE_INFORMATION info;
                bool ok = handle != INVALID_HANDLE_VALUE &&
                          GetFileInformationByHandle(handle, &info) && info.nFileSizeLow == 1 &&
                          CloseHandle(handle) && refused(handle);
                if (!ok)
                    faults++;
            }
        });
    }
    {
        test_support::hang_guard guard("threads opening, using and closing handles");
        for (auto& worker : workers)
            worker.join();
    }
    EXPECT_EQ(faults.load(), 0);
}

TEST_F(handle_table, of_threads_closing_one_handle_at_once_exactly_one_succeeds)
{
    const int threads = 4;
    const int rounds = 300;
    for (int round = 0; round < rounds; round++) {
        HANDLE handle = test_support::open_file(path, GENERIC_READ);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        std::atomic<int> waiting{threads};
        std::atomic<int> successes{0};
        std::vector<std::thread> closers;
        for (int t = 0; t < threads; t++) {
            closers.emplace_back([&] {
                waiting--;
                while (waiting.load() > 0) {
                }
                if (CloseHandle(handle))
                    successes++;
            });
        }
        {
            test_support::hang_guard guard("threads closing one handle at once");
            for (auto& closer : closers)
                closer.join();
        }
        ASSERT_EQ(successes.load(), 1) << "round " << round;
    }
}

// What a thread of the fork test uses, with no allocation of its own: a
// child's memory checker would find that lost with the thread.
struct table_user {
    HANDLE file;
    void* view;
    std::atomic<bool> stop;

    bool use_tables() const
    {
        BY_HANDLE_FILE_INFORMATION info;
        MEMORY_BASIC_INFORMATION region;
        return GetFileInformationByHandle(file, &info) &&
               VirtualQuery(view, &region, sizeof region) == sizeof region;
    }

    static void* run(void* self)
    {
        const table_user* user = static_cast<const table_user*>(self);
        while (!user->stop.load(std::memory_order_relaxed))
            user->use_tables();
        return nullptr;
    }
};

// Another thread uses the handle table and the table of views all the time,
// with no system call in between, so that nearly every fork finds one of
// them taken; each child uses both once and must not wait for a thread it
// does not have.
TEST_F(handle_table, a_child_forked_while_another_thread_uses_the_tables_can_use_them)
{
    HANDLE file = test_support::open_file(path, GENERIC_READ);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                        nullptr);
    ASSERT_NE(mapping, nullptr);
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    table_user user{file, view, {false}};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, table_user::run, &user), 0);
    const int forks = 200;
    int stuck = 0, failed = 0;
    for (int i = 0; i < forks; i++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(10);
            _exit(user.use_tables() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
            stuck++;
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed++;
        if (stuck > 0)
            break;
    }
    user.stop = true;
    pthread_join(thread, nullptr);
    EXPECT_EQ(stuck, 0) << "a child waited for a lock held at the fork";
    EXPECT_EQ(failed, 0);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
}

} // namespace
