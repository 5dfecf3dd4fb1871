// Kernel objects as the tests open them, and owners that close them, so
// that a failed assertion still closes what it opened: for the tests of the
// kernel calls themselves, natively against the layer, and under Wine
// against Windows.
#ifndef TEST_SUPPORT_KERNEL_OBJECTS_H
#define TEST_SUPPORT_KERNEL_OBJECTS_H

#include <cstddef>
#include <string>

#include <windows.h>

namespace test_support {

class kernel_handle {
public:
    explicit kernel_handle(HANDLE h = nullptr) : h_(h) {}
    ~kernel_handle() { reset(); }
    kernel_handle(const kernel_handle&) = delete;
    kernel_handle& operator=(const kernel_handle&) = delete;
    kernel_handle(kernel_handle&& o) noexcept : h_(o.release()) {}
    kernel_handle& operator=(kernel_handle&& o) noexcept
    {
        if (this != &o) {
            reset();
            h_ = o.release();
        }
        return *this;
    }

    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release()
    {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    // The result of CloseHandle, for tests that check it.
    BOOL reset()
    {
        BOOL closed = valid() ? CloseHandle(h_) : FALSE;
        h_ = nullptr;
        return closed;
    }

private:
    HANDLE h_;
};

class owned_view {
public:
    explicit owned_view(void* base = nullptr) : base_(static_cast<char*>(base)) {}
    ~owned_view() { reset(); }
    owned_view(const owned_view&) = delete;
    owned_view& operator=(const owned_view&) = delete;
    owned_view(owned_view&& o) noexcept : base_(o.base_) { o.base_ = nullptr; }
    owned_view& operator=(owned_view&& o) noexcept
    {
        if (this != &o) {
            reset();
            base_ = o.base_;
            o.base_ = nullptr;
        }
        return *this;
    }

    char* get() const { return base_; }
    BOOL reset()
    {
        BOOL unmapped = base_ != nullptr ? UnmapViewOfFile(base_) : FALSE;
        base_ = nullptr;
        return unmapped;
    }

private:
    char* base_;
};

// CreateFileA as the tests call it: no security, normal attributes, no
// template.
HANDLE open_file(const std::string& path, DWORD access = GENERIC_READ | GENERIC_WRITE,
                 DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE, DWORD creation = OPEN_EXISTING);

// A page-file backed object; name nullptr or "" for an unnamed one.
HANDLE page_file_memory(const char* name, DWORD size = 4096, DWORD protect = PAGE_READWRITE);

} // namespace test_support

#endif
