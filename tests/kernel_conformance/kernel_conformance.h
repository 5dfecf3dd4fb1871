// What the conformance tests share: owning wrappers, so that a failed
// assertion still closes what it opened, and names unique to one run.
#ifndef KERNEL_CONFORMANCE_H
#define KERNEL_CONFORMANCE_H

#include <string>

#include <windows.h>

#include "leak_check.h"
#include "temp_dir.h"

namespace kernel_conformance {

// Bounds every exchange with a child; generous, since a first Wine start is slow.
const int KERNEL_CONFORMANCE_TIMEOUT_MS = 20000;

// Wine answers "wine_get_version" from ntdll; Windows has no such export and
// the POSIX layer knows no ntdll.
bool running_on_wine();

// stem + a suffix drawn for this process, so that runs at the same time and
// objects left by earlier ones never meet.
std::string unique_name(const std::string& stem);

class owned_handle {
public:
    explicit owned_handle(HANDLE h = nullptr) : h_(h) {}
    ~owned_handle() { reset(); }
    owned_handle(const owned_handle&) = delete;
    owned_handle& operator=(const owned_handle&) = delete;
    owned_handle(owned_handle&& o) noexcept : h_(o.release()) {}
    owned_handle& operator=(owned_handle&& o) noexcept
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

// CreateFileA as the tests call it: no security, normal attributes, no template.
HANDLE open_file(const std::string& path, DWORD access, DWORD share,
                 DWORD creation = OPEN_EXISTING);
// A page-file backed object; name nullptr or "" for an unnamed one.
HANDLE create_shared_memory(const char* name, DWORD size, DWORD protect = PAGE_READWRITE);
// VirtualQuery of one address; RegionSize 0 when the query failed.
MEMORY_BASIC_INFORMATION query(const void* address);
bool all_zero(const char* p, size_t n);

class conformance_test : public test_support::leak_checked_test {
protected:
    test_support::temp_dir dir;
};

} // namespace kernel_conformance

#endif
