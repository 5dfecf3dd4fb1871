#include "mappings.h"

#include <errno.h>
#include <sys/stat.h>

#include "cancel_hold.h"
#include "files.h"
#include "last_error.h"
#include "memory.h"
#include "sys_calls.h"

/* The kernel's rules for a mapping over a file, as measured, given the
 * file's size; a read-write mapping larger than the file grows it, which
 * the caller does. Through a read-write mapping the file changes from now
 * on. */
static DWORD file_mapping_size(struct w32p_file* file, uint64_t file_size, DWORD protect,
                               uint64_t* size, BOOL* grows)
{
    if (!file->reads || (protect == PAGE_READWRITE && !file->writes))
        return ERROR_ACCESS_DENIED;
    *grows = FALSE;
    if (*size == 0) {
        if (file_size == 0)
            return ERROR_FILE_INVALID;
        *size = file_size;
    } else if (*size > file_size) {
        if (protect == PAGE_READONLY)
            return ERROR_NOT_ENOUGH_MEMORY;
        *grows = TRUE;
    }
    if (protect == PAGE_READWRITE)
        w32p_file_changed(file);
    return 0;
}

struct file_backing {
    struct w32p_file* file;
    struct stat st;
};

/* An unnamed object maps the file's own description, kept by a reference
 * to the file: no descriptor to make, and the claims still end with the
 * file handle. */
static DWORD open_file_backing(struct w32p_file* file, DWORD protect, uint64_t* size)
{
    uint64_t file_size;
    DWORD code = w32p_file_size(file, &file_size);
    if (code != 0)
        return code;
    BOOL grows;
    code = file_mapping_size(file, file_size, protect, size, &grows);
    if (code != 0)
        return code;
    return grows ? w32p_file_grow(file->fd, file_size, *size) : 0;
}

/* Unnamed page-file memory belongs to no directory at all. */
static DWORD open_anonymous_memory(uint64_t size, int* map_fd)
{
    *map_fd = w32p_sys_memfd("mm_map");
    if (*map_fd < 0)
        return w32p_error_from_errno(errno);
    if (w32p_sys_ftruncate(*map_fd, (off_t)size) != 0) {
        DWORD code = w32p_error_from_errno(errno);
        w32p_sys_close(*map_fd);
        return code;
    }
    return 0;
}

/* The descriptor of an object is the file's, kept by the reference to it,
 * or else a named object's hold's; only unnamed memory has its own. */
static void release_backing(int fd, struct w32p_file* file, struct w32p_named_hold* hold)
{
    if (hold != NULL)
        w32p_named_release(hold);
    if (file != NULL) {
        w32p_object_release(&file->object);
    } else if (hold == NULL) {
        w32p_sys_close(fd);
    }
}

static void mapping_destroy(struct w32p_object* object)
{
    struct w32p_mapping* mapping = (struct w32p_mapping*)object;
    release_backing(mapping->fd, mapping->file, mapping->hold);
    w32p_free(mapping);
}

/* Takes over fd, the reference to file and the hold, whichever there are. */
static HANDLE mapping_handle_new(int fd, struct w32p_file* file, uint64_t size, DWORD protect,
                                 struct w32p_named_hold* hold, BOOL existed)
{
    struct w32p_mapping* mapping = w32p_alloc(sizeof *mapping);
    if (mapping == NULL) {
        release_backing(fd, file, hold);
        return w32p_fail_null(ERROR_NOT_ENOUGH_MEMORY);
    }
    w32p_object_init(&mapping->object, W32P_OBJECT_MAPPING, mapping_destroy);
    mapping->fd = fd;
    mapping->file = file;
    mapping->size = size;
    mapping->protect = protect;
    mapping->hold = hold;
    HANDLE handle = w32p_handle_insert(&mapping->object);
    if (handle == NULL) {
        mapping_destroy(&mapping->object);
        return NULL;
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

/* With a name, the object of that name is used when it exists (its own
 * backing, size and protection); otherwise one is made as asked, unless
 * the backing refused it (code): an existing object wins over every check
 * of the backing. */
static HANDLE create_mapping(const struct w32p_name* name, DWORD protect, uint64_t size,
                             const struct file_backing* backing, DWORD code)
{
    struct w32p_named_request request = {name,
                                         protect,
                                         size,
                                         backing != NULL ? backing->file->fd : -1,
                                         backing != NULL ? &backing->st : NULL,
                                         backing != NULL ? backing->file->path : NULL,
                                         code == 0};
    struct w32p_named_object object;
    DWORD named_code = w32p_named_open(&request, &object);
    if (named_code != 0)
        return w32p_fail_null(code != 0 ? code : named_code);
    struct w32p_file* file = NULL;
    if (object.shares_file) {
        file = backing->file;
        w32p_object_retain(&file->object);
    }
    return mapping_handle_new(object.fd, file, object.size, object.protect, object.hold,
                              object.existed);
}

static HANDLE create_page_file_mapping(const struct w32p_name* name, DWORD protect, uint64_t size)
{
    if (name != NULL)
        return create_mapping(name, protect, size, NULL, 0);
    int fd;
    DWORD code = open_anonymous_memory(size, &fd);
    if (code != 0)
        return w32p_fail_null(code);
    return mapping_handle_new(fd, NULL, size, protect, NULL, FALSE);
}

/* A named object gets the file's whole status: its device and inode name
 * the file in the namespace. */
static HANDLE create_named_file_mapping(struct w32p_file* file, const struct w32p_name* name,
                                        DWORD protect, uint64_t size)
{
    struct file_backing backing = {.file = file};
    DWORD code = w32p_file_stat(file, &backing.st);
    if (code != 0)
        return w32p_fail_null(code);
    BOOL grows;
    code = file_mapping_size(file, (uint64_t)backing.st.st_size, protect, &size, &grows);
    return create_mapping(name, protect, size, &backing, code);
}

static HANDLE create_file_mapping(HANDLE file_handle, const struct w32p_name* name, DWORD protect,
                                  uint64_t size)
{
    struct w32p_object* object = w32p_handle_use(file_handle, W32P_OBJECT_FILE);
    if (object == NULL)
        return NULL;
    struct w32p_file* file = (struct w32p_file*)object;
    HANDLE handle;
    if (name != NULL) {
        handle = create_named_file_mapping(file, name, protect, size);
    } else {
        DWORD code = open_file_backing(file, protect, &size);
        /* The reference taken with the handle becomes the object's: each
         * count costs an atomic instruction once the process has had a
         * thread. */
        if (code == 0)
            return mapping_handle_new(file->fd, file, size, protect, NULL, FALSE);
        handle = w32p_fail_null(code);
    }
    w32p_object_release(object);
    return handle;
}

/* Sizes are 64 bits; "" is no name, as for NULL. */
static HANDLE create_any_mapping(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                 DWORD size_high, DWORD size_low, LPCSTR name)
{
    (void)security;
    if (protect != PAGE_READONLY && protect != PAGE_READWRITE) {
        return w32p_fail_null(ERROR_INVALID_PARAMETER);
    }
    uint64_t size = (uint64_t)size_high << 32 | size_low;
    /* Windows refuses empty page-file memory before it looks at the name. */
    if (file == INVALID_HANDLE_VALUE && size == 0)
        return w32p_fail_null(ERROR_INVALID_PARAMETER);
    struct w32p_name parsed;
    const struct w32p_name* object_name = NULL;
    if (name != NULL && name[0] != '\0') {
        DWORD code = w32p_name_parse(name, &parsed);
        if (code != 0)
            return w32p_fail_null(code);
        object_name = &parsed;
    }
    if (file == INVALID_HANDLE_VALUE)
        return create_page_file_mapping(object_name, protect, size);
    return create_file_mapping(file, object_name, protect, size);
}

HANDLE WINAPI w32p_own_CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security,
                                          DWORD protect, DWORD size_high, DWORD size_low,
                                          LPCSTR name)
{
    int cancel_state = w32p_cancel_hold_off();
    HANDLE mapping = create_any_mapping(file, security, protect, size_high, size_low, name);
    w32p_cancel_allow_again(cancel_state);
    return mapping;
}
