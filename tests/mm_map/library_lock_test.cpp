// The library lock: mutual exclusion, re-entry, release on every path.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "library_lock.h"

namespace {

void throw_inside(critical_section& section)
{
    critical_section_lock guard(section);
    throw std::runtime_error("leaves the scope");
}

bool taken_by_another_thread(critical_section& section)
{
    // Re-entry by the owner always succeeds, so only another thread can tell
    // whether the lock was left.
    bool entered = false;
    std::thread other([&] {
        section.lock();
        entered = true;
        section.unlock();
    });
    other.join();
    return entered;
}

TEST(library_lock_test, guard_leaves_the_lock_on_return_and_on_exception)
{
    critical_section section;
    {
        critical_section_lock guard(section);
    }
    EXPECT_TRUE(taken_by_another_thread(section));
    EXPECT_THROW(throw_inside(section), std::runtime_error);
    EXPECT_TRUE(taken_by_another_thread(section));
}

TEST(library_lock_test, excludes_other_threads)
{
    critical_section section;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                critical_section_lock guard(section);
                long seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 4 * 20000);
}

// Each thread enters twice and leaves once before the second half of its
// work: the section stays held until the last leave, so no other thread
// comes in between, and after it the others go on.
TEST(library_lock_test, nested_entries_exclude_until_the_last_leave)
{
    const int THREADS = 4, ROUNDS = 10000;
    critical_section section;
    long counter = 0; // deliberately not atomic: the section must protect it
    int inside = 0;
    int overlaps = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                critical_section_lock outer(section);
                overlaps += inside++ != 0;
                {
                    critical_section_lock inner(section);
                    long seen = counter;
                    std::this_thread::yield();
                    counter = seen + 1;
                }
                long seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
                inside--;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(counter, 2L * THREADS * ROUNDS);
}

TEST(library_lock_test, works_where_the_spin_count_call_is_missing)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EXPECT_FALSE(critical_section_set_spin_count(&section, "no_such_module.dll", 4000));
    EXPECT_TRUE(critical_section_set_spin_count(&section, "kernel32", 4000));
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
}

} // namespace
