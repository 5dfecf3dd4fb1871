// The least that Windows' handles ask of a layer that gives them over the
// kernel's descriptors, for one fresh view: handle values checked by slot
// and generation, a counted object for the file and one for its mapping (the
// view keeps the file open after both handles are closed), and a table of
// views that an unmap must find its view in. Each table is guarded by a
// standard mutex, the least lock that sleeps rather than spins when its
// holder is away. Nothing else: no argument checks, no last error, no
// named objects, no fork handling.
#ifndef BENCH_HANDLE_FLOOR_H
#define BENCH_HANDLE_FLOOR_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fresh_open_floor.h"

struct handle_floor_object {
    std::atomic<int> references{1};
    bool is_file;
};

struct handle_floor_file : handle_floor_object {
    int fd = -1;
    struct stat opened = {};
};

struct handle_floor_mapping : handle_floor_object {
    handle_floor_file* file = nullptr;
    size_t size = 0;
};

class handle_floor_table {
public:
    uintptr_t insert(handle_floor_object* object)
    {
        std::lock_guard<std::mutex> guard(lock_);
        uint32_t index;
        if (free_.empty()) {
            index = static_cast<uint32_t>(slots_.size());
            slots_.push_back({nullptr, 1});
        } else {
            index = free_.back();
            free_.pop_back();
        }
        slots_[index].object = object;
        return value_of(index);
    }

    // The object with a reference of the caller's, or null.
    handle_floor_object* use(uintptr_t handle, bool is_file)
    {
        std::lock_guard<std::mutex> guard(lock_);
        slot* found = slot_of(handle);
        if (found == nullptr || found->object->is_file != is_file)
            return nullptr;
        found->object->references.fetch_add(1, std::memory_order_relaxed);
        return found->object;
    }

    // The handle's reference, given back to its caller; null for a bad value.
    handle_floor_object* close(uintptr_t handle)
    {
        std::lock_guard<std::mutex> guard(lock_);
        slot* found = slot_of(handle);
        if (found == nullptr)
            return nullptr;
        handle_floor_object* object = found->object;
        found->object = nullptr;
        found->generation++;
        free_.push_back(static_cast<uint32_t>(found - slots_.data()));
        return object;
    }

private:
    struct slot {
        handle_floor_object* object;
        uintptr_t generation;
    };

    uintptr_t value_of(uint32_t index) const
    {
        return slots_[index].generation << 22 | static_cast<uintptr_t>(index + 1) << 2;
    }

    slot* slot_of(uintptr_t handle)
    {
        uintptr_t index = (handle >> 2 & 0xfffff) - 1;
        if ((handle & 3) != 0 || index >= slots_.size())
            return nullptr;
        slot* found = &slots_[index];
        if (found->object == nullptr || found->generation != handle >> 22)
            return nullptr;
        return found;
    }

    std::mutex lock_;
    std::vector<slot> slots_;
    std::vector<uint32_t> free_;
};

class handle_floor_views {
public:
    void add(void* base, size_t size, handle_floor_file* file)
    {
        std::lock_guard<std::mutex> guard(lock_);
        views_.push_back({base, size, file});
    }

    // The file the view kept, with its size; null for an unknown base.
    handle_floor_file* remove(void* base, size_t* size)
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (view& v : views_) {
            if (v.base == base) {
                handle_floor_file* file = v.file;
                *size = v.size;
                v = views_.back();
                views_.pop_back();
                return file;
            }
        }
        return nullptr;
    }

private:
    struct view {
        void* base;
        size_t size;
        handle_floor_file* file;
    };
    std::mutex lock_;
    std::vector<view> views_;
};

// The seven calls of a fresh view and its end, in the layer's order.
class handle_floor_kernel {
public:
    uintptr_t open_file(const std::string& path, bool writes)
    {
        int fd = fresh_open_floor(path, writes);
        if (fd < 0)
            return 0;
        handle_floor_file* file = new handle_floor_file;
        file->is_file = true;
        file->fd = fd;
        floor_fstat(fd, &file->opened);
        return table_.insert(file);
    }

    size_t file_size(uintptr_t handle)
    {
        handle_floor_object* object = table_.use(handle, true);
        size_t size = static_cast<size_t>(static_cast<handle_floor_file*>(object)->opened.st_size);
        release(object);
        return size;
    }

    uintptr_t create_mapping(uintptr_t file_handle, size_t size)
    {
        handle_floor_mapping* mapping = new handle_floor_mapping;
        mapping->is_file = false;
        mapping->file = static_cast<handle_floor_file*>(table_.use(file_handle, true));
        mapping->size = size;
        return table_.insert(mapping);
    }

    void* map_view(uintptr_t mapping_handle, bool writes)
    {
        auto* mapping = static_cast<handle_floor_mapping*>(table_.use(mapping_handle, false));
        void* view = mmap(nullptr, mapping->size, writes ? PROT_READ | PROT_WRITE : PROT_READ,
                          MAP_SHARED, mapping->file->fd, 0);
        if (view != MAP_FAILED) {
            mapping->file->references.fetch_add(1, std::memory_order_relaxed);
            views_.add(view, mapping->size, mapping->file);
        }
        release(mapping);
        return view;
    }

    void close_handle(uintptr_t handle)
    {
        handle_floor_object* object = table_.close(handle);
        if (object != nullptr)
            release(object);
    }

    void unmap_view(void* view)
    {
        size_t size = 0;
        handle_floor_file* file = views_.remove(view, &size);
        if (file == nullptr)
            return;
        munmap(view, size);
        release(file);
    }

private:
    void release(handle_floor_object* object)
    {
        if (object->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        if (object->is_file) {
            auto* file = static_cast<handle_floor_file*>(object);
            close(file->fd);
            delete file;
        } else {
            auto* mapping = static_cast<handle_floor_mapping*>(object);
            release(mapping->file);
            delete mapping;
        }
    }

    handle_floor_table table_;
    handle_floor_views views_;
};

#endif
