#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include "cancel_hold.h"
#include "last_error.h"
#include "lock_word.h"
#include "mappings.h"
#include "memory.h"
#include "sys_calls.h"

/* Windows places views at multiples of 64 KiB and so wants offsets to be. */
#define VIEWS_OFFSET_GRANULARITY 65536u

/* munmap accepts any address, so only a table of our own views can refuse
 * one that is not a view's base, and tell what a view is. */
struct view {
    void* base;
    size_t length; /* whole pages */
    DWORD protect;
    /* The file whose description the view maps, kept so that its handle's
     * close knows a view still holds the description; NULL for others. */
    struct w32p_object* file;
};

static int32_t views_lock = W32P_LOCK_FREE;
static struct view* views;
static size_t view_count;
static size_t view_capacity;

__attribute__((constructor)) static void keep_views_across_fork(void)
{
    w32p_lock_across_fork(&views_lock);
}

static BOOL views_add(void* base, size_t length, DWORD protect, struct w32p_object* file)
{
    BOOL added = FALSE;
    w32p_lock_take(&views_lock, W32P_LOCK_TABLE_SPINS);
    if (view_count == view_capacity) {
        size_t capacity = view_capacity == 0 ? 16 : view_capacity * 2;
        struct view* grown = w32p_realloc(views, capacity * sizeof *grown);
        if (grown != NULL) {
            views = grown;
            view_capacity = capacity;
        }
    }
    if (view_count < view_capacity) {
        views[view_count++] = (struct view){base, length, protect, file};
        added = TRUE;
    }
    w32p_lock_give(&views_lock);
    return added;
}

/* Asked once: sysconf costs about as much as the rest of a view's bookkeeping. */
static uint64_t page_size(void)
{
    static uint64_t size;
    uint64_t known = __atomic_load_n(&size, __ATOMIC_RELAXED);
    if (known == 0) {
        known = (uint64_t)sysconf(_SC_PAGESIZE);
        __atomic_store_n(&size, known, __ATOMIC_RELAXED);
    }
    return known;
}

/* Pages are a power of two in size: a mask rounds without a division. */
static size_t page_round_up(uint64_t length)
{
    return (size_t)((length + page_size() - 1) & ~(page_size() - 1));
}

static size_t page_round_down(size_t offset)
{
    return (size_t)(offset & ~(page_size() - 1));
}

/* FILE_MAP_WRITE brings reading with it; no access at all gives pages that
 * fault on any touch. */
static DWORD view_protect(DWORD access)
{
    if (access & FILE_MAP_WRITE)
        return PAGE_READWRITE;
    if (access & FILE_MAP_READ)
        return PAGE_READONLY;
    return PAGE_NOACCESS;
}

static int mmap_protection(DWORD protect)
{
    switch (protect) {
    case PAGE_READWRITE:
        return PROT_READ | PROT_WRITE;
    case PAGE_READONLY:
        return PROT_READ;
    default:
        return PROT_NONE;
    }
}

/* What a view is made from, copied from its mapping while the table is
 * locked. keeper keeps fd open until the view has mapped it: none when fd
 * is the file's, which the view keeps from then on (saving two atomic
 * counts), else the mapping. */
struct view_source {
    int fd;
    uint64_t size;
    DWORD protect;
    BOOL named;
    struct w32p_object* file;   /* referenced, for the view */
    struct w32p_object* keeper; /* referenced, until the view is made */
};

static void look_at_mapping(struct w32p_object* object, void* context)
{
    const struct w32p_mapping* mapping = (const struct w32p_mapping*)object;
    struct view_source* source = context;
    source->fd = mapping->fd;
    source->size = mapping->size;
    source->protect = mapping->protect;
    source->named = mapping->hold != NULL;
    source->file = mapping->file != NULL ? &mapping->file->object : NULL;
    /* A named object's descriptor is its hold's, even over a file. */
    source->keeper = source->file != NULL && mapping->hold == NULL ? NULL : object;
    if (source->file != NULL)
        w32p_object_retain(source->file);
    if (source->keeper != NULL)
        w32p_object_retain(source->keeper);
}

static LPVOID map_view(const struct view_source* source, DWORD access, uint64_t offset,
                       SIZE_T bytes)
{
    DWORD protect = view_protect(access);
    if (protect == PAGE_READWRITE && source->protect != PAGE_READWRITE) {
        /* A named object keeps the protection of whoever made it: a writer
         * whose name a reader opened first finds it read-only, and the
         * code alone would not tell why. */
        if (source->named) {
            w32p_error_note(ERROR_ACCESS_DENIED,
                            "a read-only object of that name is in the way (an opener that "
                            "reads only made it first, and it stays read-only while it lives); "
                            "make the name with write access before any reader opens it, or "
                            "open it read-only");
        }
        return w32p_fail_null(ERROR_ACCESS_DENIED);
    }
    if (offset % VIEWS_OFFSET_GRANULARITY != 0)
        return w32p_fail_null(ERROR_MAPPED_ALIGNMENT);
    if (offset >= source->size || bytes > source->size - offset) {
        return w32p_fail_null(ERROR_ACCESS_DENIED);
    }
    uint64_t length = bytes != 0 ? bytes : source->size - offset;
    /* What does not fit the address space (a 32-bit process) is refused
     * as Windows refuses it. */
    if (length != (uint64_t)(SIZE_T)length)
        return w32p_fail_null(ERROR_INVALID_PARAMETER);
    void* base = w32p_sys_mmap((size_t)length, mmap_protection(protect), source->fd, (off_t)offset);
    if (base == MAP_FAILED)
        return w32p_fail_null(w32p_error_from_errno(errno));
    if (!views_add(base, page_round_up(length), protect, source->file)) {
        w32p_sys_munmap(base, (size_t)length);
        return w32p_fail_null(ERROR_NOT_ENOUGH_MEMORY);
    }
    return base;
}

LPVOID WINAPI w32p_own_MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high,
                                     DWORD offset_low, SIZE_T bytes)
{
    if ((access & ~(DWORD)FILE_MAP_ALL_ACCESS) != 0)
        return w32p_fail_null(ERROR_INVALID_PARAMETER);
    struct view_source source;
    if (!w32p_handle_look(mapping, W32P_OBJECT_MAPPING, look_at_mapping, &source))
        return NULL;
    LPVOID base = map_view(&source, access, (uint64_t)offset_high << 32 | offset_low, bytes);
    if (base == NULL && source.file != NULL)
        w32p_object_release(source.file);
    if (source.keeper != NULL)
        w32p_object_release(source.keeper);
    return base;
}

static BOOL unmap_view(LPCVOID base)
{
    struct view removed = {NULL, 0, 0, NULL};
    w32p_lock_take(&views_lock, W32P_LOCK_TABLE_SPINS);
    for (size_t i = 0; i < view_count; i++) {
        if (views[i].base == base) {
            removed = views[i];
            views[i] = views[--view_count];
            break;
        }
    }
    w32p_lock_give(&views_lock);
    if (removed.base == NULL)
        return w32p_fail(ERROR_INVALID_ADDRESS);
    w32p_sys_munmap(removed.base, removed.length);
    if (removed.file != NULL)
        w32p_object_release(removed.file);
    return TRUE;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID base)
{
    int cancel_state = w32p_cancel_hold_off();
    BOOL unmapped = unmap_view(base);
    w32p_cancel_allow_again(cancel_state);
    return unmapped;
}

/* The layer answers only for its own views: any other address, mapped or
 * not, is refused with ERROR_INVALID_PARAMETER. As on Windows the region starts at the page of
 * the address and runs to the end of the view, whose pages all share one
 * protection; asked at the base, it is the whole view. */
SIZE_T WINAPI w32p_own_VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length)
{
    if (info == NULL || length < sizeof *info)
        return (SIZE_T)w32p_fail(ERROR_INVALID_PARAMETER);
    const char* wanted = address;
    struct view found = {NULL, 0, 0, NULL};
    w32p_lock_take(&views_lock, W32P_LOCK_TABLE_SPINS);
    for (size_t i = 0; i < view_count; i++) {
        const char* base = views[i].base;
        if (wanted >= base && wanted < base + views[i].length) {
            found = views[i];
            break;
        }
    }
    w32p_lock_give(&views_lock);
    if (found.base == NULL)
        return (SIZE_T)w32p_fail(ERROR_INVALID_PARAMETER);
    const char* page = (const char*)found.base +
                       page_round_down((size_t)(wanted - (const char*)found.base));
    info->BaseAddress = (LPVOID)page;
    info->AllocationBase = found.base;
    info->AllocationProtect = found.protect;
    info->RegionSize = found.length - (size_t)(page - (const char*)found.base);
    info->State = MEM_COMMIT;
    info->Protect = found.protect;
    info->Type = MEM_MAPPED;
    return sizeof *info;
}
