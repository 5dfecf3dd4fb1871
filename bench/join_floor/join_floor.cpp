/*
 * Keeps a process-wide table of named views and lets handles join them by name. A hold puts an
 * entry in the table; a caller then creates a handle, names it, opens it to copy the entry's base
 * and size, and destroys it to give its count back. One mutex guards the table and the counts,
 * while a handle's own fields are touched without it. The first hold must come before any open,
 * since it makes the table.
 */
#include "join_floor.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "hashkit.h"

namespace {

struct floor_entry {
    void* base;
    uint32_t size;
    int32_t ref_count;
};

std::mutex library_lock;
ht_table* registry;

} // namespace

struct join_floor_handle {
    char* file_name;
    floor_entry* entry;
    void* base;
    uint32_t size;
    uint32_t mode;
};

void join_floor_hold(const char* name, void* base, uint32_t size)
{
    std::lock_guard<std::mutex> guard(library_lock);
    if (registry == nullptr)
        registry = ht_open_with_options(64, free, HT_OPTION_COPY_KEYS);
    // Allocated with malloc because the registry was given free for its values. The count starts
    // at 1 for the holder, so joins that come and go return it to 1.
    floor_entry* entry = static_cast<floor_entry*>(std::malloc(sizeof(floor_entry)));
    *entry = floor_entry{base, size, 1};
    ht_add(registry, name, entry);
}

join_floor_handle* join_floor_create(void)
{
    return new (std::nothrow) join_floor_handle{nullptr, nullptr, nullptr, 0, 1};
}

void join_floor_set_file_name(join_floor_handle* handle, const char* name)
{
    size_t length = std::strlen(name);
    handle->file_name = new (std::nothrow) char[length + 1];
    std::memcpy(handle->file_name, name, length + 1);
}

uint32_t join_floor_set_mode(join_floor_handle* handle, uint32_t mode)
{
    return handle->mode = mode;
}

// On -1 the entry stays null, which tells destroy that there is no count to drop.
int32_t join_floor_open(join_floor_handle* handle)
{
    std::lock_guard<std::mutex> guard(library_lock);
    floor_entry* entry = static_cast<floor_entry*>(ht_get(registry, handle->file_name));
    if (entry == nullptr)
        return -1;
    entry->ref_count++;
    handle->entry = entry;
    handle->base = entry->base;
    handle->size = entry->size;
    return 0;
}

void* join_floor_get_base_address(join_floor_handle* handle)
{
    return handle->base;
}

uint32_t join_floor_get_size(join_floor_handle* handle)
{
    return handle->size;
}

void join_floor_destroy(join_floor_handle* handle)
{
    {
        std::lock_guard<std::mutex> guard(library_lock);
        if (handle->entry != nullptr)
            handle->entry->ref_count--;
    }
    delete[] handle->file_name;
    delete handle;
}
