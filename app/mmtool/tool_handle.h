// Handles as the commands use them: owned, opened in one call, and every
// failure told on stderr with its status name and the system's text.
#ifndef MMTOOL_TOOL_HANDLE_H
#define MMTOOL_TOOL_HANDLE_H

#include <cstdint>
#include <memory>
#include <string>

#include "mem_map_capi.h"

struct handle_deleter {
    void operator()(mmap_handle* h) const { mmap_destroy_handle(h); }
};
using owned_handle = std::unique_ptr<mmap_handle, handle_deleter>;

struct open_request {
    const char* file_name; // NULL for page-file memory
    const char* map_name;  // NULL to leave it to the library
    uint32_t size;
    uint32_t mode;
    uint32_t flags;
};

// "READ|WRITE|SHARED", or "none".
std::string mode_text(uint32_t mode);

// The opened handle, or NULL after telling on stderr what failed.
owned_handle open_or_report(const open_request& request);

// A base address as text, the same on both platforms.
std::string address_text(const void* address);

#endif
