// A waiter spins for the spin count that was set last before it sleeps in
// the kernel: what the thread's voluntary context switches tell (a sleep is
// one, spinning and being preempted are none). A section entered while its
// process had one thread still wakes a thread that waits for it later. And
// a child forked at any moment finds every section free but the forking
// thread's own.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/single_threaded.h>
#include <sys/wait.h>
#include <unistd.h>

#include <windows.h>

#include "child_process.h"
#include "hang_guard.h"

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
    test_support::hang_guard guard("a waiter's enter after the section was left");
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

// Once contention ends the lock word is free with nobody counted asleep,
// so that a later take and give alone make no system call: threads that
// sleep at once (no spin count) hand the section round many times.
TEST(critical_sections, contention_ended_leaves_the_word_free_with_no_sleeper)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    const int threads = 4, rounds = 20000;
    long entered = 0;
    {
        test_support::hang_guard guard("threads handing a section round");
        std::vector<std::thread> takers;
        for (int t = 0; t < threads; t++) {
            takers.emplace_back([&] {
                for (int r = 0; r < rounds; r++) {
                    EnterCriticalSection(&section);
                    entered++;
                    LeaveCriticalSection(&section);
                }
            });
        }
        for (std::thread& taker : takers)
            taker.join();
    }
    EXPECT_EQ(entered, static_cast<long>(threads) * rounds);
    EXPECT_EQ(section.state, 0) << "a sleeper is still counted, or a waking";
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_EQ(section.state, 0);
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
    DeleteCriticalSection(&section);
    return 0;
}

TEST(critical_sections, entered_by_the_only_thread_wake_a_thread_that_waits_later)
{
    test_support::child_process child = test_support::child_process::start(
        "enter_alone_then_wait_in_a_thread");
    EXPECT_EQ(child.wait(20000), 0);
}

bool section_free(const CRITICAL_SECTION& section)
{
    return section.state == 0 && section.owner == 0 && section.recursion == 0;
}

// In each child: the section the forking thread entered twice is still its
// own, twice; every other one is free and can be entered at once.
int check_child(CRITICAL_SECTION* own, CRITICAL_SECTION* busy, CRITICAL_SECTION* outer)
{
    alarm(10);
    if (own->recursion != 2 || own->state == 0 || !section_free(*busy) || !section_free(*outer))
        return 1;
    LeaveCriticalSection(own);
    if (own->recursion != 1 || own->state == 0)
        return 2;
    LeaveCriticalSection(own);
    if (!section_free(*own))
        return 3;
    for (CRITICAL_SECTION* section : {own, busy, outer}) {
        EnterCriticalSection(section);
        LeaveCriticalSection(section);
    }
    return 0;
}

// Says how many children failed; exits with 1 when the forking thread lost
// its own section. One thread enters a section (twice) all the
// time; another makes, enters and deletes sections, both inside a section
// it holds and on their own, so that forks meet it entering and deleting.
TEST_CHILD_ROLE(fork_amid_section_users)
{
    CRITICAL_SECTION own, busy, outer;
    for (CRITICAL_SECTION* section : {&own, &busy, &outer})
        InitializeCriticalSection(section);
    std::atomic<bool> stop{false};
    std::thread user([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            EnterCriticalSection(&busy);
            EnterCriticalSection(&busy);
            LeaveCriticalSection(&busy);
            LeaveCriticalSection(&busy);
        }
    });
    auto make_use_delete = [] {
        CRITICAL_SECTION* made = new CRITICAL_SECTION;
        InitializeCriticalSection(made);
        EnterCriticalSection(made);
        LeaveCriticalSection(made);
        DeleteCriticalSection(made);
        delete made;
    };
    std::thread maker([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            EnterCriticalSection(&outer);
            make_use_delete();
            LeaveCriticalSection(&outer);
            make_use_delete();
        }
    });
    EnterCriticalSection(&own);
    EnterCriticalSection(&own);
    int failed = 0;
    for (int i = 0; i < 300; i++) {
        pid_t child = fork();
        if (child == 0)
            _exit(check_child(&own, &busy, &outer));
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            failed++;
    }
    stop = true;
    {
        test_support::hang_guard guard("the section users' threads after the forks");
        user.join();
        maker.join();
    }
    bool kept = own.recursion == 2 && own.state != 0;
    LeaveCriticalSection(&own);
    LeaveCriticalSection(&own);
    for (CRITICAL_SECTION* section : {&own, &busy, &outer})
        DeleteCriticalSection(section);
    test_support::child_say("children failed: " + std::to_string(failed));
    return kept ? 0 : 1;
}

TEST(critical_sections, a_child_forked_amid_their_use_finds_each_free_or_its_own)
{
    test_support::child_process child = test_support::child_process::start(
        "fork_amid_section_users");
    EXPECT_EQ(child.read_line(120000), "children failed: 0") << "(nothing: a fork waited for ever)";
    EXPECT_EQ(child.wait(10000), 0) << "the forking thread lost the section it held";
}

} // namespace
