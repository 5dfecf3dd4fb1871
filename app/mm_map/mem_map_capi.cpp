// The exported functions: thin forwarders to the handle object.
#include "mem_map_capi.h"

#include <new>

#include "mmap_handle.h"

extern "C" {

// Memory shortage gives null, so no exception crosses the C interface; the new handle has no
// names, size 0 and read mode.
MMAP_API mmap_handle* mmap_create_handle(void)
{
    return new (std::nothrow) mmap_handle();
}

MMAP_API void mmap_destroy_handle(mmap_handle* handle)
{
    // The destructor holds the library lock; the memory is freed after it.
    delete handle;
}

MMAP_API void mmap_set_file_name(mmap_handle* handle, const char* name)
{
    // Takes no lock and leaves an existing view alone: the name counts only for an open made while
    // the handle has no view.
    handle->set_file_name(name);
}

MMAP_API const char* mmap_get_file_name(mmap_handle* handle)
{
    // This is the handle's own string, not a copy; setting another name or destroying the handle
    // can free it.
    return handle->file_name();
}

MMAP_API void mmap_set_map_name(mmap_handle* handle, const char* name)
{
    handle->set_map_name(name);
}

MMAP_API const char* mmap_get_map_name(mmap_handle* handle)
{
    // After a shared open of a file without a map name this is the derived one: dir\a.bin gives
    // dir_a.bin.
    return handle->map_name();
}

MMAP_API uint32_t mmap_set_size(mmap_handle* handle, uint32_t size)
{
    return handle->set_size(size);
}

MMAP_API uint32_t mmap_get_size(mmap_handle* handle)
{
    // An open begun with size 0 stores the file's size here, and joining a registered view
    // replaces even a nonzero size.
    return handle->size();
}

MMAP_API uint32_t mmap_set_mode(mmap_handle* handle, uint32_t mode)
{
    return handle->set_mode(mode);
}

MMAP_API uint32_t mmap_get_mode(mmap_handle* handle)
{
    return handle->mode();
}

MMAP_API void* mmap_get_base_address(mmap_handle* handle)
{
    return handle->base_address();
}

MMAP_API const char* mmap_get_last_system_error(mmap_handle* handle)
{
    return handle->last_system_error();
}

MMAP_API int32_t mmap_open(mmap_handle* handle)
{
    return handle->open(0);
}

MMAP_API int32_t mmap_open_ex(mmap_handle* handle, uint32_t flags)
{
    // With MMAP_OPEN_KEEP_MAPPING the mapping object's handle stays open beside the view; without
    // it, that handle is closed once mapping was tried.
    return handle->open(flags);
}
}
