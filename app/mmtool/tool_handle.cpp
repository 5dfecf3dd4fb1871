/*
 * Opens a mapping for a command and words the outcome. open_or_report makes a handle, sets its
 * names, size and mode, then opens it with the flags; on failure it joins what_is_opened, the
 * status name and one_line's system text into one message. The handle is owned from its creation,
 * so a failed open also destroys it.
 */
#include "tool_handle.h"

#include "mm_map.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>

std::string mode_text(uint32_t mode)
{
    static const struct {
        uint32_t bit;
        const char* name;
    } bits[] = {{MMAP_MODE_READ, "READ"}, {MMAP_MODE_WRITE, "WRITE"}, {MMAP_MODE_SHARED, "SHARED"}};
    std::string text;
    for (const auto& b : bits) {
        // The separator goes before each name but the first: READ and SHARED give "READ|SHARED".
        if (mode & b.bit)
            text += (text.empty() ? "" : "|") + std::string(b.name);
    }
    return text.empty() ? "none" : text;
}

// The system's text ends with its own line break; the message has one.
static std::string one_line(const char* text)
{
    if (text == nullptr)
        return "no system text";
    std::string line(text);
    // For a text of line breaks alone find_last_not_of gives npos, and npos + 1 is 0, so the whole
    // line is erased.
    line.erase(line.find_last_not_of("\r\n") + 1);
    return line;
}

static std::string what_is_opened(const open_request& request)
{
    if (request.file_name != nullptr)
        return std::string("file \"") + request.file_name + "\"";
    return std::string("named memory \"") + (request.map_name ? request.map_name : "") + "\"";
}

owned_handle open_or_report(const open_request& request)
{
    owned_handle h(mmap_create_handle());
    if (h == nullptr) {
        std::fprintf(stderr, "mmtool: cannot open %s: no memory for a handle\n",
                     what_is_opened(request).c_str());
        return nullptr;
    }
    mmap_set_file_name(h.get(), request.file_name);
    mmap_set_map_name(h.get(), request.map_name);
    mmap_set_size(h.get(), request.size);
    mmap_set_mode(h.get(), request.mode);
    int32_t status = mmap_open_ex(h.get(), request.flags);
    if (status == MMAP_OK)
        return h;
    // The system text is read while the handle still exists.
    std::fprintf(stderr, "mmtool: cannot open %s: %s (%" PRId32 "): %s\n",
                 what_is_opened(request).c_str(), mm_map::status_name(status), status,
                 one_line(mmap_get_last_system_error(h.get())).c_str());
    return nullptr;
}

std::string address_text(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(address));
    return text;
}
