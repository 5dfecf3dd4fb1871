// The smaller calls: the last error per thread, FormatMessageA with
// LocalFree, critical sections, and GetModuleHandleA with GetProcAddress.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_conformance.h"

using namespace kernel_conformance;

using runtime = conformance_test;

// Exercises the calls that need no files: the last error per thread, system message texts,
// critical sections, and finding kernel32 and its functions by name. Where a call must leave the
// last error alone, it is set to 1234 first and compared afterwards. Threads serve to show what is
// kept apart between them and what a critical section keeps out, and they are joined before the
// objects they use go away.
TEST_F(runtime, last_error_is_per_thread)
{
    // Starting and joining a thread may change the caller's last error, so
    // both threads set and read theirs while the other one is running.
    std::atomic<int> step{0};
    // Starts at 1 so that the expected 0 must come from the new thread's own GetLastError.
    DWORD seen_at_start = 1, seen_after_set = 0;
    std::thread other([&] {
        seen_at_start = GetLastError();
        // Waits until the main thread has set 1111, so the 2222 set next would overwrite it if the
        // value were shared.
        while (step.load() != 1) {
        }
        SetLastError(2222);
        seen_after_set = GetLastError();
        step = 2;
    });
    SetLastError(1111);
    step = 1;
    while (step.load() != 2) {
    }
    // Read before join, which might change this thread's last error. The other thread's two
    // results are plain variables and are read only after join.
    EXPECT_EQ(GetLastError(), 1111u);
    other.join();
    EXPECT_EQ(seen_at_start, 0u);
    EXPECT_EQ(seen_after_set, 2222u);
}

namespace {

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text itself and stores its address
// through the buffer argument, which is why a pointer to a pointer is cast to LPSTR.
const DWORD SYSTEM_MESSAGE = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM;
const DWORD USER_DEFAULT_LANGUAGE = 0x400;

struct message {
    DWORD length = 0;
    std::string text;
};

// Copies the text and frees the system's buffer, so callers own only a string. On failure the
// buffer stays null, the length is 0 and the text is empty.
message format_system_message(DWORD code, DWORD extra_flags)
{
    char* buffer = nullptr;
    message m;
    m.length = FormatMessageA(SYSTEM_MESSAGE | extra_flags, nullptr, code, USER_DEFAULT_LANGUAGE,
                              reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    if (buffer != nullptr) {
        m.text = buffer;
        // LocalFree returns null on success. It is skipped after a failure, so the error from
        // FormatMessageA is still there for the caller to read.
        EXPECT_EQ(LocalFree(buffer), nullptr);
    }
    return m;
}

} // namespace

// The texts differ between Windows and Wine, so only their form is compared.
TEST_F(runtime, format_message_texts_end_in_crlf_and_return_their_length)
{
    const DWORD codes[] = {0, 2, 3, 5, 6, 8, 32, 87, 126, 127, 161, 183, 206, 487, 1006};
    for (DWORD code : codes) {
        SCOPED_TRACE(code);
        SetLastError(1234);
        message m = format_system_message(code, FORMAT_MESSAGE_IGNORE_INSERTS);
        // More than 2, as the line ending alone takes two characters.
        EXPECT_GT(m.length, 2u);
        EXPECT_EQ(m.length, m.text.size());
        // Stops here on a shorter text, for which the subtraction below would wrap.
        ASSERT_GE(m.text.size(), 2u);
        EXPECT_EQ(m.text.substr(m.text.size() - 2), "\r\n");
        // Covers both the formatting and the LocalFree in the helper: neither may touch the last
        // error on success.
        EXPECT_EQ(GetLastError(), 1234u);
    }
}

TEST_F(runtime, format_message_of_a_code_without_text)
{
    message m = format_system_message(0x2000BEEF, FORMAT_MESSAGE_IGNORE_INSERTS);
    EXPECT_EQ(m.length, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

TEST_F(runtime, format_message_with_inserts)
{
    // ERROR_BAD_EXE_FORMAT reads "... %1 ..."; without arguments it can only be had verbatim.
    message refused = format_system_message(ERROR_BAD_EXE_FORMAT, 0);
    EXPECT_EQ(refused.length, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    message kept = format_system_message(ERROR_BAD_EXE_FORMAT, FORMAT_MESSAGE_IGNORE_INSERTS);
    EXPECT_EQ(kept.length, kept.text.size());
    EXPECT_NE(kept.text.find("%1"), std::string::npos) << kept.text;
}

TEST_F(runtime, critical_section_excludes_other_threads)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    const int THREADS = 8, ROUNDS = 5000;
    long counter = 0; // deliberately not atomic: the section must protect it
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                EnterCriticalSection(&section);
                long seen = counter;
                // Yielding between the read and the write gives other threads a chance to
                // interfere. If two were inside at once, both could store the same value and the
                // total would fall below 8 * 5000 = 40000.
                std::this_thread::yield();
                counter = seen + 1;
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    DeleteCriticalSection(&section);
    EXPECT_EQ(counter, static_cast<long>(THREADS) * ROUNDS);
}

TEST_F(runtime, critical_section_is_reentrant_for_its_owner)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // The owner does not block on itself, but each enter needs its own leave. After two enters and
    // one leave the section is still held.
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
    std::atomic<bool> other_entered{false};
    std::thread other([&] {
        EnterCriticalSection(&section);
        other_entered = true;
        LeaveCriticalSection(&section);
    });
    // Still held once: the other thread must wait for the second leave.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(other_entered);
    LeaveCriticalSection(&section);
    other.join();
    EXPECT_TRUE(other_entered);
    DeleteCriticalSection(&section);
}

TEST_F(runtime, spin_count_returns_the_previous_count)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    // The result is ignored because the initial count is not fixed here; only the counts set by
    // the test are compared.
    SetCriticalSectionSpinCount(&section, 4000);
    EXPECT_EQ(SetCriticalSectionSpinCount(&section, 100), 4000u);
    EXPECT_EQ(SetCriticalSectionSpinCount(&section, 0), 100u);
    DeleteCriticalSection(&section);
}

TEST_F(runtime, kernel32_is_found_in_any_letter_case)
{
    HMODULE kernel = GetModuleHandleA("Kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    // The extension may be left out as well. Each spelling must return the same module handle, and
    // GetModuleHandleA adds no reference, so nothing is released.
    for (const char* name : {"kernel32.dll", "KERNEL32.DLL", "kernel32", "KERNEL32"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetModuleHandleA(name), kernel);
    }
}

TEST_F(runtime, a_missing_module_fails_with_126)
{
    SetLastError(1234);
    EXPECT_EQ(GetModuleHandleA("no_such_module_of_mm_map.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(runtime, get_proc_address_finds_the_spin_count_call)
{
    HMODULE kernel = GetModuleHandleA("Kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    using spin_count_fn = DWORD(WINAPI*)(LPCRITICAL_SECTION, DWORD);
    // Through void (*)(), the generic function pointer that GCC lets any
    // function pointer type be cast from.
    auto set_spin_count = reinterpret_cast<spin_count_fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetCriticalSectionSpinCount")));
    ASSERT_NE(set_spin_count, nullptr);
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    // The first call through the pointer sets 4000 and the second returns it, which shows that the
    // address found is the working function.
    set_spin_count(&section, 4000);
    EXPECT_EQ(set_spin_count(&section, 0), 4000u);
    DeleteCriticalSection(&section);

    SetLastError(1234);
    EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunctionOfMmMap"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}
