// The object behind every handle of the exported interface: what the caller
// configures, what an open produces, and the text of the last failure.
#ifndef MM_MAP_MMAP_HANDLE_H
#define MM_MAP_MMAP_HANDLE_H

#include <stdint.h>
#include <windows.h>

#include "view_registry.h"

struct mmap_handle {
public:
    mmap_handle();
    ~mmap_handle();
    mmap_handle(const mmap_handle&) = delete;
    mmap_handle& operator=(const mmap_handle&) = delete;

    void set_file_name(const char* name);
    void set_map_name(const char* name);
    const char* file_name() const { return file_name_; }
    const char* map_name() const { return map_name_; }
    uint32_t set_size(uint32_t size) { return size_ = size; }
    uint32_t size() const { return size_; }
    uint32_t set_mode(uint32_t mode) { return mode_ = mode; }
    uint32_t mode() const { return mode_; }
    void* base_address() const { return base_address_; }
    HANDLE file_handle() const { return file_handle_; }
    HANDLE mapping_handle() const { return mapping_handle_; }
    const char* last_system_error() const { return last_system_error_; }

    void set_last_system_error(const char* text);
    void capture_system_error();
    void close_handles();

    int32_t open(uint32_t flags);

private:
    bool join_registered_view();
    int32_t open_file();
    bool derive_map_name();
    HANDLE create_mapping(HANDLE backing, DWORD protection, bool* existed);
    int32_t map_view(uint32_t flags, bool existed);
    int32_t take_registration(void* view);
    int32_t fail_for_lack_of_memory(int32_t status);
    void release_view();
    void free_file_name();
    int32_t refuse_lost_name();

    HANDLE file_handle_;
    HANDLE mapping_handle_;
    void* base_address_;
    char* file_name_;
    char* map_name_;
    uint32_t size_;
    uint32_t mode_;
    char* last_system_error_;

    // A destruction must never give back a registration its handle does not
    // hold, whatever the file name has become since the open.
    registration registration_;
    // The view this handle mapped itself (null when it joined one). Only it
    // can hold such a view when it is not the registered one, so it is
    // unmapped with the handle whatever the registry says.
    void* own_view_;
    // A name given that could not be copied: open refuses until the name is
    // set again, rather than map something the caller did not ask for.
    bool file_name_lost_;
    bool map_name_lost_;
};

#endif
