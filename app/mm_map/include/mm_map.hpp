// mm_map for C++17: an owner of one handle of the C interface, configured in
// builder style, whose open gives the view as a span of bytes or an error.
//
//     auto m = mm_map::mapping::file("trace.bin").mode(MMAP_MODE_READ | MMAP_MODE_SHARED);
//     mm_map::open_result r = m.open();
//     if (r) use(r.view().data, r.view().size);
//     else report(r.error().status_name(), r.error().system_text);
//
// Every call is the C function of the same name; the rules of the handle,
// the modes and the statuses are those of mem_map_capi.h. The exceptions to
// "no behaviour of its own": a handle that cannot be allocated throws
// std::bad_alloc, as any allocation in C++ does, and a name with a NUL inside
// std::invalid_argument (the C string would end there and name another
// file); file(...) starts in MMAP_MODE_READ | MMAP_MODE_SHARED, so that a
// reader shuts no other reader out; and memory without a file, or any
// shared open, keeps its mapping object (MMAP_OPEN_KEEP_MAPPING) unless
// keep_mapping(false) asks for the C rule, so that the name stays open to
// other processes while the mapping lives instead of ending when open
// returns.
#ifndef MM_MAP_HPP
#define MM_MAP_HPP

// MSVC keeps __cplusplus at 199711L unless asked; _MSVC_LANG has the truth.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#error "mm_map.hpp needs C++17: link mm_map::mm_map, or use pkg-config's mm_map-cxx"
#endif

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "mem_map_capi.h"

namespace mm_map {

// The view: std::span arrived only with C++20.
struct byte_span {
    std::byte* data = nullptr;
    std::size_t size = 0;

    std::byte* begin() const noexcept { return data; }
    std::byte* end() const noexcept { return data + size; }
    bool empty() const noexcept { return size == 0; }
};

// "MMAP_ERR_OPEN_FILE" and so on; "unknown status" for anything else.
inline const char* status_name(int32_t status) noexcept
{
    switch (status) {
#define MM_MAP_STATUS_NAME(name)                                                                   \
    case name:                                                                                     \
        return #name;
        MMAP_STATUSES(MM_MAP_STATUS_NAME)
#undef MM_MAP_STATUS_NAME
    default:
        return "unknown status";
    }
}

struct open_error {
    int32_t status = MMAP_OK;
    std::string system_text; // "" when the library recorded none

    const char* status_name() const noexcept { return mm_map::status_name(status); }
};

// The view of a successful open, or what made it fail.
class open_result {
public:
    static open_result success(byte_span view) { return open_result(view, {}); }
    static open_result failure(open_error error) { return open_result({}, std::move(error)); }

    bool ok() const noexcept { return error_.status == MMAP_OK; }
    explicit operator bool() const noexcept { return ok(); }
    const byte_span& view() const noexcept { return view_; } // empty on failure
    const open_error& error() const noexcept { return error_; }

private:
    open_result(byte_span view, open_error error) : view_(view), error_(std::move(error)) {}
    byte_span view_;
    open_error error_;
};

// Owns one handle; destroying the mapping destroys the handle, and with the
// last handle holding it the view. A moved-from mapping may only be
// destroyed or assigned to.
class mapping {
public:
    // A handle for a file (mode MMAP_MODE_READ | MMAP_MODE_SHARED, size 0
    // until set); mode(MMAP_MODE_READ) opens it without sharing.
    static mapping file(const std::string& file_name)
    {
        mapping m;
        mmap_set_file_name(m.handle_, c_name(file_name));
        mmap_set_mode(m.handle_, MMAP_MODE_READ | MMAP_MODE_SHARED);
        return m;
    }

    // A handle for page-file memory under a name; it needs a size, and a
    // mode when reading is not all it is for.
    static mapping named(const std::string& map_name)
    {
        mapping m;
        mmap_set_map_name(m.handle_, c_name(map_name));
        return m;
    }

    mapping(mapping&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), view_(std::exchange(other.view_, {})),
          keep_mapping_(other.keep_mapping_)
    {
    }
    mapping& operator=(mapping&& other) noexcept
    {
        if (this != &other) {
            mmap_destroy_handle(handle_);
            handle_ = std::exchange(other.handle_, nullptr);
            view_ = std::exchange(other.view_, {});
            keep_mapping_ = other.keep_mapping_;
        }
        return *this;
    }
    mapping(const mapping&) = delete;
    mapping& operator=(const mapping&) = delete;
    ~mapping() { mmap_destroy_handle(handle_); }

    // Each setter has an lvalue and an rvalue form, so that a chain that
    // starts at file() or named() moves the mapping along instead of
    // trying to copy it; the rvalue form hands back a mapping, never a
    // reference to the temporary, which ends with the statement.
    mapping& mode(uint32_t value) &
    {
        mmap_set_mode(handle_, value);
        return *this;
    }
    mapping mode(uint32_t value) &&
    {
        mode(value);
        return std::move(*this);
    }

    mapping& size(uint32_t value) &
    {
        mmap_set_size(handle_, value);
        return *this;
    }
    mapping size(uint32_t value) &&
    {
        size(value);
        return std::move(*this);
    }

    mapping& map_name(const std::string& value) &
    {
        mmap_set_map_name(handle_, c_name(value));
        return *this;
    }
    mapping map_name(const std::string& value) &&
    {
        map_name(value);
        return std::move(*this);
    }

    // Whether memory without a file, and a shared open of a file, keep
    // their mapping object (the default); false: the name ends when open
    // returns, as in the C interface.
    mapping& keep_mapping(bool value) &
    {
        keep_mapping_ = value;
        return *this;
    }
    mapping keep_mapping(bool value) &&
    {
        keep_mapping(value);
        return std::move(*this);
    }

    // flags: MMAP_OPEN_KEEP_MAPPING or 0 (which keep_mapping() may add to).
    // Only a mapping that outlives the statement can be opened: the view is
    // gone with the mapping.
    open_result open(uint32_t flags = 0) &
    {
        if (keep_mapping_ &&
            (mmap_get_file_name(handle_) == nullptr || (mode() & MMAP_MODE_SHARED) != 0))
            flags |= MMAP_OPEN_KEEP_MAPPING;
        int32_t status = mmap_open_ex(handle_, flags);
        if (status == MMAP_OK) {
            // The handle's size may be set again after the open; the view
            // stays what was mapped.
            if (view_.data == nullptr) {
                view_ = {static_cast<std::byte*>(mmap_get_base_address(handle_)),
                         mmap_get_size(handle_)};
            }
            return open_result::success(view_);
        }
        const char* text = mmap_get_last_system_error(handle_);
        return open_result::failure({status, text != nullptr ? text : ""});
    }

    open_result open(uint32_t flags = 0) && = delete;

    // What the first successful open mapped; empty before it.
    byte_span view() const noexcept { return view_; }

    uint32_t mode() const { return mmap_get_mode(handle_); }
    uint32_t size() const { return mmap_get_size(handle_); }
    // NULL when the field is not set; owned by the handle (see mem_map_capi.h).
    const char* file_name() const { return mmap_get_file_name(handle_); }
    const char* map_name() const { return mmap_get_map_name(handle_); }

    // For the C functions, while this mapping owns the handle.
    mmap_handle* native_handle() const noexcept { return handle_; }

private:
    mapping() : handle_(mmap_create_handle())
    {
        if (handle_ == nullptr)
            throw std::bad_alloc();
    }

    static const char* c_name(const std::string& name)
    {
        if (name.find('\0') != std::string::npos)
            throw std::invalid_argument("mm_map: a name with a NUL inside");
        return name.c_str();
    }

    mmap_handle* handle_;
    byte_span view_;
    bool keep_mapping_ = true;
};

} // namespace mm_map

#endif
