// A waiter spins for the spin count that was set last before it sleeps in
// the kernel: what the thread's voluntary context switches tell (a sleep is
// one, spinning and being preempted are none). And a section entered while
// its process had one thread still wakes a thread that waits for it later.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/single_threaded.h>

#include <windows.h>

#include "child_process.h"

namespace {

long voluntary_switches()
{
    struct rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The switches of a thread that enters the section while this one holds it
// for hold: long enough that the waiter is surely inside its enter.
long switches_while_waiting(CRITICAL_SECTION* section, std::chrono::milliseconds hold)
{
    std::atomic<bool> about_to_enter{false};
    long switches = -1;
    EnterCriticalSection(section);
    std::thread waiter([&] {
        long before = voluntary_switches();
        about_to_enter = true;
        EnterCriticalSection(section);
        switches = voluntary_switches() - before;
        LeaveCriticalSection(section);
    });
    while (!about_to_enter) {
    }
    std::this_thread::sleep_for(hold);
    LeaveCriticalSection(section);
    waiter.join();
    return switches;
}

TEST(critical_sections, a_waiter_spins_for_the_spin_count_last_set)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EXPECT_GE(switches_while_waiting(&section, std::chrono::milliseconds(50)), 1)
        << "without a spin count a waiter sleeps";
    // Enough pauses to outlast the hold on any processor.
    SetCriticalSectionSpinCount(&section, 50000000);
    EXPECT_EQ(switches_while_waiting(&section, std::chrono::milliseconds(5)), 0)
        << "a waiter that spins long enough never sleeps";
    SetCriticalSectionSpinCount(&section, 0);
    EXPECT_GE(switches_while_waiting(&section, std::chrono::milliseconds(50)), 1);
    DeleteCriticalSection(&section);
}

// Exits 0 when the waiter got the section after the leave, 1 when it got it
// while the section was held, 2 when it was never woken, 3 when the process
// did not start with one thread.
TEST_CHILD_ROLE(enter_alone_then_wait_in_a_thread)
{
    if (!__libc_single_threaded)
        return 3;
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        EnterCriticalSection(&section);
        entered = true;
        LeaveCriticalSection(&section);
    });
    // Without a spin count the waiter is asleep in the kernel long before.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (entered)
        return 1;
    LeaveCriticalSection(&section);
    for (int i = 0; i < 500 && !entered; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!entered)
        std::_Exit(2);
    waiter.join();
    return 0;
}

TEST(critical_sections, entered_by_the_only_thread_wake_a_thread_that_waits_later)
{
    test_support::child_process child = test_support::child_process::start(
        "enter_alone_then_wait_in_a_thread");
    EXPECT_EQ(child.wait(20000), 0);
}

} // namespace
