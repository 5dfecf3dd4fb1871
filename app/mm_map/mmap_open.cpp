// The open operation: join a registered view, or open the file (or use the
// page file), create the mapping object, map a view of all of it and
// register it.
#include <stdio.h>

#include "library_lock.h"
#include "mem_map_capi.h"
#include "mmap_handle.h"
#include "open_rules.h"
#include "owned_string.h"
#include "sysident.h"
#include "view_registry.h"

static const char MODE_WITHOUT_ACCESS_TEXT[] =
    "The mode has neither MMAP_MODE_READ nor MMAP_MODE_WRITE: there is nothing to map with.";

static bool view_is_writable(void* view)
{
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(view, &info, sizeof info) == 0)
        return false;
    return info.Protect == PAGE_READWRITE;
}

// False when the system cannot tell; its last error then says why.
static bool view_region_size(void* view, SIZE_T* size)
{
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(view, &info, sizeof info) == 0)
        return false;
    *size = info.RegionSize;
    return true;
}

// An empty name is no name: memory under it could never be opened by
// anyone else.
static bool is_named(const char* name)
{
    return name != NULL && name[0] != '\0';
}

int32_t mmap_handle::open(uint32_t flags)
{
    critical_section_lock guard(g_mmap_lock);

    // A handle holds at most one view and one registration.
    if (base_address_ != NULL)
        return MMAP_OK;
    // What an earlier failed open left: without this, a file it opened
    // without sharing could never be opened again by this handle.
    close_handles();
    if (file_name_lost_ || map_name_lost_)
        return refuse_lost_name();

    if (file_name_ != NULL && (mode_ & MMAP_MODE_READ) && join_registered_view())
        return MMAP_OK;

    if (file_name_ != NULL) {
        int32_t status = open_file();
        if (status != MMAP_OK)
            return status;
    } else if ((mode_ & MMAP_MODE_SHARED) && !is_named(map_name_)) {
        return MMAP_ERR_NO_NAME;
    }

    HANDLE backing = file_handle_ != NULL ? file_handle_ : INVALID_HANDLE_VALUE;
    DWORD protection = open_rules_page_protection(mode_);

    if ((mode_ & MMAP_MODE_SHARED) && map_name_ == NULL && !derive_map_name())
        return fail_for_lack_of_memory(MMAP_ERR_CREATE_MAPPING);

    bool existed = false;
    mapping_handle_ = create_mapping(backing, protection, &existed);
    if (mapping_handle_ == NULL) {
        // The system's text ("A parameter is not valid.") would not lead the
        // caller to the mode, the only cause of protection 0.
        if (protection == 0)
            set_last_system_error(MODE_WITHOUT_ACCESS_TEXT);
        else
            capture_system_error();
        return MMAP_ERR_CREATE_MAPPING;
    }
    return map_view(flags, existed);
}

bool mmap_handle::join_registered_view()
{
    view_entry* entry = view_registry_find(file_name_);
    if (entry == NULL)
        return false;
    // A writer handed a read-only view would fault at its first write; it
    // opens the file itself instead, and the sharing rules decide.
    if ((mode_ & MMAP_MODE_WRITE) && !view_is_writable(entry->base_address))
        return false;
    view_registry_join(entry);
    registration_.key = file_name_;
    registration_.entry = entry;
    base_address_ = entry->base_address;
    size_ = entry->size;
    return true;
}

int32_t mmap_handle::open_file()
{
    file_handle_ = CreateFileA(file_name_, open_rules_file_access(mode_),
                               open_rules_file_sharing(mode_), NULL,
                               open_rules_file_creation(mode_), FILE_ATTRIBUTE_NORMAL, NULL);
    if (file_handle_ == INVALID_HANDLE_VALUE) {
        capture_system_error();
        return MMAP_ERR_OPEN_FILE;
    }
    if (size_ != 0)
        return MMAP_OK;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file_handle_, &info)) {
        capture_system_error();
        return MMAP_ERR_FILE_SIZE;
    }
    // The size is 32 bits wide: mapping only the low part of a larger file
    // would hand the caller a view of the wrong size and call it success.
    if (info.nFileSizeHigh != 0) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        capture_system_error();
        return MMAP_ERR_FILE_SIZE;
    }
    size_ = info.nFileSizeLow;
    return MMAP_OK;
}

bool mmap_handle::derive_map_name()
{
    map_name_ = owned_string_copy(file_name_);
    if (map_name_ == NULL)
        return false;
    // Byte by byte, without regard to double-byte characters: a derived name
    // then never holds a backslash, so never a namespace prefix.
    for (char* c = map_name_; *c != '\0'; ++c) {
        if (*c == '\\')
            *c = '_';
    }
    return true;
}

// existed tells whether the object was there before, under its name.
HANDLE mmap_handle::create_mapping(HANDLE backing, DWORD protection, bool* existed)
{
    HANDLE mapping = CreateFileMappingA(backing, NULL, protection, 0, size_, map_name_);
    *existed = mapping != NULL && map_name_ != NULL && GetLastError() == ERROR_ALREADY_EXISTS;
    int32_t os_type = os_get_current_os_type();
    // Memory without a file is only worth having under its name: unnamed, no
    // other process could ever reach it.
    if (mapping == NULL && file_name_ != NULL && open_rules_retry_without_name(os_type))
        mapping = CreateFileMappingA(backing, NULL, protection, 0, size_, NULL);
    return mapping;
}

int32_t mmap_handle::map_view(uint32_t flags, bool existed)
{
    void* view = MapViewOfFile(mapping_handle_, open_rules_view_access(mode_), 0, 0, 0);
    if (!(flags & MMAP_OPEN_KEEP_MAPPING)) {
        CloseHandle(mapping_handle_);
        mapping_handle_ = NULL;
    }
    if (view == NULL) {
        capture_system_error();
        return MMAP_ERR_MAP_VIEW;
    }
    // An existing named object keeps its own size, which may be smaller than
    // the one this open computed; reporting ours would invite access past
    // the end of the view. One this open made has the size it asked for.
    if (!existed)
        return take_registration(view);
    SIZE_T region = 0;
    if (!view_region_size(view, &region)) {
        capture_system_error();
        UnmapViewOfFile(view);
        return MMAP_ERR_MAP_VIEW;
    }
    if (region < size_) {
        UnmapViewOfFile(view);
        char text[128];
        snprintf(text, sizeof text,
                 "The mapping object holds %lu bytes, fewer than the %lu asked for.",
                 static_cast<unsigned long>(region), static_cast<unsigned long>(size_));
        set_last_system_error(text);
        return MMAP_ERR_MAP_VIEW;
    }
    return take_registration(view);
}

int32_t mmap_handle::take_registration(void* view)
{
    // Memory without a file name is this handle's alone: it is never joined,
    // so it takes no registration and goes with the handle.
    if (file_name_ != NULL) {
        view_entry* entry = view_registry_add(file_name_, view, size_);
        if (entry == NULL) {
            UnmapViewOfFile(view);
            return fail_for_lack_of_memory(MMAP_ERR_MAP_VIEW);
        }
        registration_.key = file_name_;
        registration_.entry = entry;
    }
    own_view_ = view;
    base_address_ = view;
    return MMAP_OK;
}

// Without its file name the open would map memory of its own, which the
// caller's writes never leave; without its map name, memory that no one
// else can reach.
int32_t mmap_handle::refuse_lost_name()
{
    return fail_for_lack_of_memory(file_name_lost_ ? MMAP_ERR_OPEN_FILE : MMAP_ERR_CREATE_MAPPING);
}

int32_t mmap_handle::fail_for_lack_of_memory(int32_t status)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    capture_system_error();
    return status;
}
