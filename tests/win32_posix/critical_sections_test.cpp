// A waiter spins for the spin count that was set last before it sleeps in
// the kernel: what the thread's voluntary context switches tell (a sleep is
// one, spinning and being preempted are none).
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <windows.h>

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

} // namespace
