#include "join_floor.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/single_threaded.h>

/* Held views by name: a chained table of a fixed size, which the few names
 * of a floor never fill. */
#define JOIN_FLOOR_BUCKETS 64

struct floor_view {
    struct floor_view* next;
    char* name;
    void* base;
    uint32_t size;
    int32_t count;
};

struct join_floor_handle {
    char* file_name;
    size_t name_length;
    struct floor_view* view;
    void* base;
    uint32_t size;
    uint32_t mode;
};

static pthread_mutex_t library_lock = PTHREAD_MUTEX_INITIALIZER;
static struct floor_view* buckets[JOIN_FLOOR_BUCKETS];

/* While the process has one thread, nothing can contend for the lock, and
 * that thread, being inside the library, cannot start another before it
 * leaves: the lock is taken only once the process has had a second thread.
 * Answers whether it was. */
static int lock_library(void)
{
    if (__libc_single_threaded)
        return 0;
    pthread_mutex_lock(&library_lock);
    return 1;
}

static void unlock_library(int locked)
{
    if (locked)
        pthread_mutex_unlock(&library_lock);
}

/* Eight bytes of the name at a time, each a multiply by 2^64 over the
 * golden ratio (Fibonacci hashing) and a shift that brings the high bits
 * down. */
static struct floor_view** bucket_of(const char* name, size_t length)
{
    uint64_t hash = length;
    for (size_t i = 0; i < length; i += 8) {
        uint64_t word = 0;
        memcpy(&word, name + i, length - i < 8 ? length - i : 8);
        hash = (hash ^ word) * 0x9e3779b97f4a7c15u;
        hash ^= hash >> 29;
    }
    return &buckets[hash % JOIN_FLOOR_BUCKETS];
}

static struct floor_view* find(const char* name, size_t length)
{
    struct floor_view* view = *bucket_of(name, length);
    while (view != NULL && strcmp(view->name, name) != 0)
        view = view->next;
    return view;
}

void join_floor_hold(const char* name, void* base, uint32_t size)
{
    struct floor_view* view = malloc(sizeof *view);
    size_t length = strlen(name);
    view->name = malloc(length + 1);
    memcpy(view->name, name, length + 1);
    view->base = base;
    view->size = size;
    view->count = 1;
    int locked = lock_library();
    struct floor_view** bucket = bucket_of(name, length);
    view->next = *bucket;
    *bucket = view;
    unlock_library(locked);
}

join_floor_handle* join_floor_create(void)
{
    /* Not calloc, which the C library's per-thread cache of small blocks
     * does not serve. */
    join_floor_handle* handle = malloc(sizeof *handle);
    if (handle != NULL)
        *handle = (join_floor_handle){NULL, 0, NULL, NULL, 0, 1};
    return handle;
}

void join_floor_set_file_name(join_floor_handle* handle, const char* name)
{
    size_t length = strlen(name);
    free(handle->file_name);
    handle->file_name = malloc(length + 1);
    handle->name_length = length;
    if (handle->file_name != NULL)
        memcpy(handle->file_name, name, length + 1);
}

uint32_t join_floor_set_mode(join_floor_handle* handle, uint32_t mode)
{
    return handle->mode = mode;
}

int32_t join_floor_open(join_floor_handle* handle)
{
    int locked = lock_library();
    struct floor_view* view = handle->file_name != NULL
                                  ? find(handle->file_name, handle->name_length)
                                  : NULL;
    if (view != NULL) {
        view->count++;
        handle->view = view;
        handle->base = view->base;
        handle->size = view->size;
    }
    unlock_library(locked);
    return view != NULL ? 0 : -1;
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
    int locked = lock_library();
    if (handle->view != NULL)
        handle->view->count--;
    unlock_library(locked);
    free(handle->file_name);
    free(handle);
}
