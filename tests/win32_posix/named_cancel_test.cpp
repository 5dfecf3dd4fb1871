// A thread cancelled inside an open or a close of a named object, at each
// cancellation point the layer reaches there, as a caller's thread holding
// a critical section (the library's lock) is: the call completes, the
// thread goes at its next cancellation point after the section, and the
// name and the section are free for the process and for others. The
// layer's system calls are swapped for ones that ask for the cancel just
// before the call named, then make it.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "byte_lock.h"
#include "named_format/layout.h"
#include "mem_map_capi.h"
#include "named_test_helpers.h"
#include "private_root.h"
#include "sys_calls.h"

namespace {

// The call before which the thread that set it asks for its own cancel.
thread_local const char* cancel_at;

void cancel_if_at(const char* call)
{
    if (cancel_at != nullptr && std::strcmp(cancel_at, call) == 0) {
        cancel_at = nullptr;
        pthread_cancel(pthread_self());
    }
}

#define NAMED_CANCEL_REPLACEMENT(name, type, parameters, arguments, failure)                       \
    type(*layer_##name) parameters = nullptr;                                                      \
    type cancelling_##name parameters                                                              \
    {                                                                                              \
        cancel_if_at(#name);                                                                       \
        return layer_##name arguments;                                                             \
    }
W32P_SYSTEM_CALLS(NAMED_CANCEL_REPLACEMENT)
#undef NAMED_CANCEL_REPLACEMENT

// Every system call of the layer, in its table, by one that cancels at it.
bool swap_in_cancelling_calls()
{
    bool swapped = true;
#define NAMED_CANCEL_SWAP(name, type, parameters, arguments, failure)                              \
    layer_##name = reinterpret_cast<decltype(layer_##name)>(w32p_get_call(#name));                 \
    swapped = layer_##name != nullptr &&                                                           \
              w32p_set_call(#name, reinterpret_cast<w32p_call_function>(&cancelling_##name)) &&    \
              swapped;
    W32P_SYSTEM_CALLS(NAMED_CANCEL_SWAP)
#undef NAMED_CANCEL_SWAP
    return swapped;
}

using namespace named_test;

CRITICAL_SECTION library_lock;

// What the cancelled thread did: the handle it got or closed, and whether
// it ran past its next cancellation point.
struct cancelled_call {
    const char* at; // the call before which the cancel comes; null for none
    bool close;     // closes `handle` instead of opening the name
    const char* name;
    HANDLE handle;
    bool ran_past_cancel; // wrongly, past a cancellation point after it
    bool returned;        // the call returned
};

void* run_call(void* argument)
{
    auto* call = static_cast<cancelled_call*>(argument);
    EnterCriticalSection(&library_lock);
    cancel_at = call->at;
    if (call->close) {
        call->returned = CloseHandle(call->handle);
    } else {
        call->handle = page_file_memory(call->name);
        call->returned = true;
    }
    cancel_at = nullptr;
    LeaveCriticalSection(&library_lock);
    pthread_testcancel();
    call->ran_past_cancel = true;
    return nullptr;
}

// The thread's end, or a failure that says what it waited for.
bool joined_cancelled(pthread_t thread, const char* waiting_for)
{
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 10;
    void* result = nullptr;
    if (pthread_timedjoin_np(thread, &result, &deadline) != 0) {
        ADD_FAILURE() << "the cancelled thread did not end within 10 s: " << waiting_for;
        pthread_detach(thread);
        return false;
    }
    EXPECT_EQ(result, PTHREAD_CANCELED);
    return result == PTHREAD_CANCELED;
}

// Whether this process can take the library's lock within a few seconds.
bool lock_is_free()
{
    pthread_t taker;
    auto take = [](void*) -> void* {
        EnterCriticalSection(&library_lock);
        LeaveCriticalSection(&library_lock);
        return nullptr;
    };
    if (pthread_create(&taker, nullptr, take, nullptr) != 0)
        return false;
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 5;
    if (pthread_timedjoin_np(taker, nullptr, &deadline) == 0)
        return true;
    pthread_detach(taker);
    return false;
}

// Another process's open of the name: "done" or its failure.
std::string opened_elsewhere(const char* name)
{
    auto child = test_support::child_process::start("use_once", {private_root::own(), name});
    std::string answer = child.read_line(CHILD_TIMEOUT_MS);
    child.wait(CHILD_TIMEOUT_MS);
    return answer;
}

class named_cancel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitializeCriticalSection(&library_lock);
        swapped = swap_in_cancelling_calls();
    }
    static void TearDownTestSuite() { DeleteCriticalSection(&library_lock); }
    void SetUp() override { ASSERT_TRUE(swapped) << "the layer's calls could not be swapped"; }

    static bool swapped;
};

bool named_cancel::swapped = false;

// Cancelled before the memory's reservation or its record's write, the
// open makes the object all the same.
TEST_F(named_cancel, an_open_cancelled_midway_completes_and_leaves_no_lock)
{
    for (const char* at : {"fallocate", "pwrite"}) {
        SCOPED_TRACE(at);
        cancelled_call call = {at, false, "cancelled_open", nullptr, false, false};
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, run_call, &call), 0);
        ASSERT_TRUE(joined_cancelled(thread, "the open or the library's lock"));
        EXPECT_TRUE(call.returned);
        EXPECT_FALSE(call.ran_past_cancel);
        ASSERT_NE(call.handle, nullptr) << failure();
        EXPECT_TRUE(lock_is_free()) << "the library's lock stayed held";
        EXPECT_EQ(opened_elsewhere("cancelled_open"), "done");
        HANDLE again = page_file_memory("cancelled_open");
        EXPECT_NE(again, nullptr) << failure();
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        CloseHandle(again);
        CloseHandle(call.handle);
        EXPECT_FALSE(exists(private_root::local_dir(private_root::own()) + "/cancelled_open"));
    }
}

// Cancelled while it waits for a maker at work (in its sleeps between
// tries), the open waits on and gets the name once the maker gives it up.
TEST_F(named_cancel, an_open_cancelled_while_it_waits_completes)
{
    const std::string entry = private_root::local_dir(private_root::own()) + "/waited_for";
    HANDLE warm_up = page_file_memory("warm_up");
    CloseHandle(warm_up);
    int maker = open(entry.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(maker, 0);
    ASSERT_TRUE(test_support::lock_byte(maker, F_WRLCK, NF_HOLDER_BYTE));
    cancelled_call call = {nullptr, false, "waited_for", nullptr, false, false};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, run_call, &call), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_cancel(thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    unlink(entry.c_str());
    close(maker);
    ASSERT_TRUE(joined_cancelled(thread, "the open or the library's lock"));
    EXPECT_TRUE(call.returned);
    ASSERT_NE(call.handle, nullptr) << failure();
    EXPECT_TRUE(lock_is_free()) << "the library's lock stayed held";
    EXPECT_EQ(opened_elsewhere("waited_for"), "done");
    CloseHandle(call.handle);
}

// Cancelled before the close of the entry, a close of the last handle
// ends the name all the same.
TEST_F(named_cancel, a_close_cancelled_midway_completes)
{
    HANDLE mapping = page_file_memory("cancelled_close");
    ASSERT_NE(mapping, nullptr) << failure();
    cancelled_call call = {"close", true, "cancelled_close", mapping, false, false};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, run_call, &call), 0);
    ASSERT_TRUE(joined_cancelled(thread, "the close or the library's lock"));
    EXPECT_TRUE(call.returned);
    EXPECT_TRUE(lock_is_free()) << "the library's lock stayed held";
    EXPECT_FALSE(exists(private_root::local_dir(private_root::own()) + "/cancelled_close"));
    HANDLE fresh = page_file_memory("cancelled_close");
    EXPECT_NE(fresh, nullptr) << failure();
    EXPECT_EQ(GetLastError(), 0u) << "the cancelled close left the object held";
    CloseHandle(fresh);
    EXPECT_EQ(opened_elsewhere("cancelled_close"), "done");
}

// The library's own calls, under its lock: a thread cancelled inside
// mmap_open (before the reservation, before the record's write, or while
// it waits for a maker at work) or inside mmap_destroy_handle (before the
// entry's close) completes the call, and the name and the library's lock
// are free for this process and for others.
struct library_call {
    const char* at; // the call before which the cancel comes; null for none
    mmap_handle* handle;
    bool destroy;
    int32_t status;
    bool returned;
    bool ran_past_cancel;
};

void* run_library_call(void* argument)
{
    auto* call = static_cast<library_call*>(argument);
    cancel_at = call->at;
    if (call->destroy) {
        mmap_destroy_handle(call->handle);
    } else {
        call->status = mmap_open(call->handle);
    }
    cancel_at = nullptr;
    call->returned = true;
    pthread_testcancel();
    call->ran_past_cancel = true;
    return nullptr;
}

mmap_handle* named_memory_handle(const char* name)
{
    mmap_handle* handle = mmap_create_handle();
    mmap_set_map_name(handle, name);
    mmap_set_size(handle, PAGE);
    mmap_set_mode(handle, MMAP_MODE_READ | MMAP_MODE_WRITE);
    return handle;
}

// mmap_open of the name by another thread of this process, within a few
// seconds: MMAP_OK, or what it gave; 1 when it did not return.
int32_t opened_by_another_thread(const char* name)
{
    struct open_call {
        const char* name;
        int32_t status;
    } call = {name, 1};
    auto open_once = [](void* argument) -> void* {
        auto* c = static_cast<open_call*>(argument);
        mmap_handle* handle = named_memory_handle(c->name);
        c->status = mmap_open(handle);
        mmap_destroy_handle(handle);
        return nullptr;
    };
    pthread_t opener;
    if (pthread_create(&opener, nullptr, open_once, &call) != 0)
        return 2;
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 5;
    if (pthread_timedjoin_np(opener, nullptr, &deadline) != 0) {
        pthread_detach(opener);
        return 1;
    }
    return call.status;
}

TEST_F(named_cancel, the_library_s_open_and_destroy_cancelled_midway_complete)
{
    const std::string local = private_root::local_dir(private_root::own()) + "/";
    const struct {
        const char* what;
        const char* at;
        bool destroy;
    } cases[] = {
        {"an open, before the reservation", "fallocate", false},
        {"an open, before the record's write", "pwrite", false},
        {"an open, while it waits for a maker at work", nullptr, false},
        {"a destroy, before the entry's close", "close", true},
    };
    HANDLE warm_up = page_file_memory("warm_up");
    CloseHandle(warm_up);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mmap_handle* handle = named_memory_handle("library_cancelled");
        // Kept, the mapping's close in the destroy ends the hold.
        if (c.destroy) {
            ASSERT_EQ(mmap_open_ex(handle, MMAP_OPEN_KEEP_MAPPING), MMAP_OK);
        }
        int maker = -1;
        if (c.at == nullptr && !c.destroy) {
            maker = open((local + "library_cancelled").c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
            ASSERT_TRUE(test_support::lock_byte(maker, F_WRLCK, NF_HOLDER_BYTE));
        }
        library_call call = {c.at, handle, c.destroy, 1, false, false};
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, run_library_call, &call), 0);
        if (maker >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pthread_cancel(thread);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            unlink((local + "library_cancelled").c_str());
            close(maker);
        }
        ASSERT_TRUE(joined_cancelled(thread, "the library's call or its lock"));
        EXPECT_TRUE(call.returned);
        EXPECT_FALSE(call.ran_past_cancel);
        if (!c.destroy) {
            EXPECT_EQ(call.status, MMAP_OK) << mmap_get_last_system_error(handle);
        }
        EXPECT_EQ(opened_by_another_thread("library_cancelled"), MMAP_OK)
            << "1: the library's lock stayed held";
        EXPECT_EQ(opened_elsewhere("library_cancelled"), "done");
        if (!c.destroy)
            mmap_destroy_handle(handle);
        EXPECT_FALSE(exists(local + "library_cancelled"));
    }
}

} // namespace
