// Helpers of the open tests: owned handles, one-call opens, and a second
// opener that asks the kernel directly what an open left claimed.
#ifndef MM_MAP_TESTS_OPEN_TEST_UTIL_H
#define MM_MAP_TESTS_OPEN_TEST_UTIL_H

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "mem_map_capi.h"
#include "owned_handle.h"

namespace open_test {

using test_support::owned_handle;

struct open_result {
    int32_t status;
    owned_handle handle;
    char* base() const { return static_cast<char*>(mmap_get_base_address(handle.get())); }
    uint32_t size() const { return mmap_get_size(handle.get()); }
    const char* text() const { return mmap_get_last_system_error(handle.get()); }
};

inline open_result open_handle(const char* file, const char* map_name, uint32_t size, uint32_t mode,
                               uint32_t flags = 0)
{
    owned_handle h(mmap_create_handle());
    mmap_set_file_name(h.get(), file);
    mmap_set_map_name(h.get(), map_name);
    mmap_set_size(h.get(), size);
    mmap_set_mode(h.get(), mode);
    int32_t status = mmap_open_ex(h.get(), flags);
    return open_result{status, std::move(h)};
}

inline open_result open_handle(const std::string& file, uint32_t mode, uint32_t size = 0)
{
    return open_handle(file.c_str(), nullptr, size, mode);
}

// Whether another opener gets the file with this access and sharing: the
// observable effect of the access and sharing an open asked for.
inline bool can_open(const std::string& path, DWORD access, DWORD share)
{
    HANDLE file = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// Names of kernel objects must not meet those of other runs or other tests.
inline std::string unique_map_name(const std::string& stem)
{
    static std::atomic<unsigned> counter{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return "mm_map_test_" + stem + "_" + std::to_string(static_cast<unsigned long long>(now)) +
           "_" + std::to_string(counter++);
}

// The kernel (Wine's directory of named objects) and our layer (its
// namespace directory) open a handle at the first use of a named object and
// keep it for the life of the process. Using one before the first test keeps
// the leak check from charging that to whichever test comes first.
class named_object_warm_up : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string name = unique_map_name("warm_up");
        owned_handle h(mmap_create_handle());
        mmap_set_map_name(h.get(), name.c_str());
        mmap_set_size(h.get(), 4096);
        mmap_set_mode(h.get(), MMAP_MODE_READ | MMAP_MODE_WRITE);
        mmap_open(h.get());
    }
};

inline ::testing::Environment* const named_object_warm_up_registered =
    ::testing::AddGlobalTestEnvironment(new named_object_warm_up);

constexpr uint32_t R = MMAP_MODE_READ;
constexpr uint32_t W = MMAP_MODE_WRITE;
constexpr uint32_t S = MMAP_MODE_SHARED;
constexpr DWORD GR = GENERIC_READ;
constexpr DWORD GRW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SHARE_R = FILE_SHARE_READ;
constexpr DWORD SHARE_RW = FILE_SHARE_READ | FILE_SHARE_WRITE;

} // namespace open_test

#endif
