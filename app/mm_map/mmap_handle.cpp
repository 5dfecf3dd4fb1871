#include "mmap_handle.h"

#include <stdio.h>

#include "library_lock.h"
#include "mem_map_capi.h"
#include "owned_string.h"
#include "view_registry.h"

mmap_handle::mmap_handle()
    : file_handle_(NULL), mapping_handle_(NULL), base_address_(NULL), file_name_(NULL),
      map_name_(NULL), size_(0), mode_(MMAP_MODE_READ), last_system_error_(NULL), registration_(),
      own_view_(NULL), file_name_lost_(false), map_name_lost_(false)
{
}

mmap_handle::~mmap_handle()
{
    {
        critical_section_lock guard(g_mmap_lock);
        release_view();
        close_handles();
    }
    // The strings are the handle's alone, so they need no lock.
    free_file_name();
    owned_string_free(registration_.key);
    owned_string_free(last_system_error_);
    owned_string_free(map_name_);
}

void mmap_handle::release_view()
{
    void* registered_view = NULL;
    if (registration_.entry != NULL) {
        registered_view = registration_.entry->base_address;
        if (view_registry_release(registration_.key, registration_.entry) == 0)
            UnmapViewOfFile(registered_view);
        registration_.entry = NULL;
    }
    if (own_view_ != NULL && own_view_ != registered_view)
        UnmapViewOfFile(own_view_);
    own_view_ = NULL;
}

// The name that a registration was taken under is its key: it goes with the
// registration, not with the next name.
void mmap_handle::free_file_name()
{
    if (file_name_ != registration_.key)
        owned_string_free(file_name_);
    file_name_ = NULL;
}

void mmap_handle::set_file_name(const char* name)
{
    // Copied first: name may be the very string the field holds.
    char* copy = owned_string_copy(name);
    free_file_name();
    file_name_ = copy;
    file_name_lost_ = name != NULL && copy == NULL;
}

void mmap_handle::set_map_name(const char* name)
{
    owned_string_assign(&map_name_, name);
    map_name_lost_ = name != NULL && map_name_ == NULL;
}

void mmap_handle::set_last_system_error(const char* text)
{
    owned_string_assign(&last_system_error_, text);
}

void mmap_handle::capture_system_error()
{
    DWORD code = GetLastError();
    char* buffer = NULL;
    // Without FORMAT_MESSAGE_IGNORE_INSERTS a message with inserts would read
    // arguments that were never passed.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<LPSTR>(&buffer), 0, NULL);
    if (length != 0 && buffer != NULL) {
        set_last_system_error(buffer);
    } else {
        // The system has no text for every code (Wine none for
        // ERROR_FILE_TOO_LARGE, say);
        // the caller still gets one that names the code.
        char text[32];
        snprintf(text, sizeof text, "System error %lu.", static_cast<unsigned long>(code));
        set_last_system_error(text);
    }
    if (buffer != NULL)
        LocalFree(buffer);
}

void mmap_handle::close_handles()
{
    if (mapping_handle_ != NULL) {
        CloseHandle(mapping_handle_);
        mapping_handle_ = NULL;
    }
    if (file_handle_ != NULL) {
        CloseHandle(file_handle_);
        file_handle_ = NULL;
    }
}
