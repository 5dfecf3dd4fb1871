#include "mappings.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include "files.h"
#include "last_error.h"
#include "memory.h"
#include "sys_calls.h"

/* A new description of the file behind fd, with the same access. */
static int reopen(int fd, int flags) {
    char path[32];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return w32p_sys_open(path, flags | O_CLOEXEC, 0);
}

static int file_open_flags(const struct w32p_file* file) {
    return file->writes ? O_RDWR : O_RDONLY;
}

/* The kernel's rules for a mapping over a file, as measured; a read-write
 * mapping larger than the file grows it. Through a read-write mapping the
 * file changes from now on. */
static DWORD file_mapping_size(struct w32p_file* file, DWORD protect, uint64_t* size) {
    if (!file->reads || (protect == PAGE_READWRITE && !file->writes)) return ERROR_ACCESS_DENIED;
    struct stat st;
    DWORD code = w32p_file_stat(file, &st);
    if (code != 0) return code;
    uint64_t file_size = (uint64_t)st.st_size;
    if (*size == 0) {
        if (file_size == 0) return ERROR_FILE_INVALID;
        *size = file_size;
    } else if (*size > file_size && protect == PAGE_READONLY) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (protect == PAGE_READWRITE) w32p_file_changed(file);
    if (*size > file_size && w32p_sys_ftruncate(file->fd, (off_t)*size) != 0) {
        return w32p_error_from_errno(errno);
    }
    return 0;
}

struct file_backing {
    struct w32p_file* file;
    DWORD protect;
    uint64_t size;
};

static DWORD open_file_backing(struct file_backing* backing, int* map_fd) {
    DWORD code = file_mapping_size(backing->file, backing->protect, &backing->size);
    if (code != 0) return code;
    /* The file's own description, without a path lookup; its claims are
     * ended by the close of the file handle all the same. */
    *map_fd = w32p_sys_dup(backing->file->fd);
    if (*map_fd < 0) return w32p_error_from_errno(errno);
    backing->file->lent = TRUE;
    return 0;
}

/* The entry of a named object over a file is a link to the file's absolute
 * path, so that another process finds the file whatever name (if any) it
 * knows it by. The holder's description is a new one of the file, never the
 * file handle's own, which carries the claims and closes with the handle. */
static DWORD create_file_backed_entry(int dir_fd, const char* entry, void* context, int* holder_fd,
                                      int* map_fd) {
    struct file_backing* backing = context;
    char proc_path[32];
    char target[4096];
    snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", backing->file->fd);
    ssize_t length = w32p_sys_readlink(proc_path, target, sizeof target - 1);
    if (length < 0) return w32p_error_from_errno(errno);
    if ((size_t)length == sizeof target - 1) return ERROR_FILENAME_EXCED_RANGE;
    target[length] = '\0';
    DWORD code = open_file_backing(backing, map_fd);
    if (code != 0) return code;
    *holder_fd = reopen(backing->file->fd, O_RDONLY);
    if (*holder_fd < 0) {
        code = w32p_error_from_errno(errno);
    } else if (w32p_sys_symlinkat(target, dir_fd, entry) != 0) {
        code = w32p_error_from_errno(errno);
        w32p_sys_close(*holder_fd);
    } else if ((code = w32p_named_set_link_size(dir_fd, entry, backing->size)) != 0) {
        w32p_sys_unlinkat(dir_fd, entry);
        w32p_sys_close(*holder_fd);
    }
    if (code != 0) w32p_sys_close(*map_fd);
    return code;
}

/* Page-file memory of a named object is a file of its own in the namespace
 * directory, 0600 set exactly (the umask would filter the mode given to
 * open). A new file reads as zeros, like new page-file memory. */
static DWORD create_page_file_entry(int dir_fd, const char* entry, void* context, int* holder_fd,
                                    int* map_fd) {
    const uint64_t* size = context;
    int fd = w32p_sys_openat(dir_fd, entry, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return w32p_error_from_errno(errno);
    DWORD code = 0;
    if (w32p_sys_fchmod(fd, 0600) != 0 || w32p_sys_ftruncate(fd, (off_t)*size) != 0) {
        code = w32p_error_from_errno(errno);
    } else {
        *map_fd = w32p_sys_openat(dir_fd, entry, O_RDWR | O_CLOEXEC, 0);
        if (*map_fd < 0) code = w32p_error_from_errno(errno);
    }
    if (code != 0) {
        w32p_sys_unlinkat(dir_fd, entry);
        w32p_sys_close(fd);
        return code;
    }
    *holder_fd = fd;
    return 0;
}

/* Unnamed page-file memory belongs to no directory at all. */
static DWORD open_anonymous_memory(uint64_t size, int* map_fd) {
    *map_fd = w32p_sys_memfd("mm_map");
    if (*map_fd < 0) return w32p_error_from_errno(errno);
    if (w32p_sys_ftruncate(*map_fd, (off_t)size) != 0) {
        DWORD code = w32p_error_from_errno(errno);
        w32p_sys_close(*map_fd);
        return code;
    }
    return 0;
}

/* fd is the mapping's own, or the file's, which the file object keeps. */
static void close_backing(int fd, struct w32p_file* file) {
    if (file != NULL) {
        w32p_object_release(&file->object);
    } else {
        w32p_sys_close(fd);
    }
}

static void mapping_destroy(struct w32p_object* object) {
    struct w32p_mapping* mapping = (struct w32p_mapping*)object;
    if (mapping->hold != NULL) w32p_named_release(mapping->hold);
    close_backing(mapping->fd, mapping->file);
    w32p_free(mapping);
}

/* Takes over fd, or the reference to file when fd is the file's. */
static HANDLE mapping_handle_new(int fd, struct w32p_file* file, uint64_t size, DWORD protect,
                                 struct w32p_named_hold* hold, BOOL existed) {
    struct w32p_mapping* mapping = w32p_alloc(sizeof *mapping);
    if (mapping == NULL) {
        if (hold != NULL) w32p_named_release(hold);
        close_backing(fd, file);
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
 * backing, size and memory); otherwise create makes it, settling *size. */
static HANDLE create_mapping(const struct w32p_name* name, DWORD protect, const uint64_t* size,
                             w32p_named_create_fn create, void* context, int map_flags) {
    struct w32p_named_hold* hold = NULL;
    BOOL existed = FALSE;
    int fd = -1;
    uint64_t existing_size = 0;
    DWORD code = w32p_named_acquire(name, map_flags, create, context, &hold, &fd, &existed,
                                    &existing_size);
    if (code != 0) return w32p_fail_null(code);
    /* The size of an object that existed is its own, whatever was asked. */
    return mapping_handle_new(fd, NULL, existed ? existing_size : *size, protect, hold, existed);
}

static HANDLE create_page_file_mapping(const struct w32p_name* name, DWORD protect, uint64_t size) {
    if (name != NULL) {
        return create_mapping(name, protect, &size, create_page_file_entry, &size, O_RDWR);
    }
    int fd;
    DWORD code = open_anonymous_memory(size, &fd);
    if (code != 0) return w32p_fail_null(code);
    return mapping_handle_new(fd, NULL, size, protect, NULL, FALSE);
}

static HANDLE create_file_mapping(HANDLE file_handle, const struct w32p_name* name, DWORD protect,
                                  uint64_t size) {
    struct w32p_object* object = w32p_handle_use(file_handle, W32P_OBJECT_FILE);
    if (object == NULL) return NULL;
    struct file_backing backing = {(struct w32p_file*)object, protect, size};
    HANDLE handle;
    if (name != NULL) {
        handle = create_mapping(name, protect, &backing.size, create_file_backed_entry, &backing,
                                file_open_flags(backing.file));
    } else {
        /* The file's own description, kept by a reference to the file: no
         * descriptor to make, and the claims still end with the file handle. */
        DWORD code = file_mapping_size(backing.file, protect, &backing.size);
        if (code != 0) {
            handle = w32p_fail_null(code);
        } else {
            w32p_object_retain(object);
            handle = mapping_handle_new(backing.file->fd, backing.file, backing.size, protect, NULL,
                                        FALSE);
        }
    }
    w32p_object_release(object);
    return handle;
}

/* Sizes are 64 bits; "" is no name, as for NULL. */
HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                 DWORD size_high, DWORD size_low, LPCSTR name) {
    (void)security;
    if (protect != PAGE_READONLY && protect != PAGE_READWRITE) {
        return w32p_fail_null(ERROR_INVALID_PARAMETER);
    }
    uint64_t size = (uint64_t)size_high << 32 | size_low;
    /* Windows refuses empty page-file memory before it looks at the name. */
    if (file == INVALID_HANDLE_VALUE && size == 0) return w32p_fail_null(ERROR_INVALID_PARAMETER);
    struct w32p_name parsed;
    const struct w32p_name* object_name = NULL;
    if (name != NULL && name[0] != '\0') {
        DWORD code = w32p_name_parse(name, &parsed);
        if (code != 0) return w32p_fail_null(code);
        object_name = &parsed;
    }
    if (file == INVALID_HANDLE_VALUE) return create_page_file_mapping(object_name, protect, size);
    return create_file_mapping(file, object_name, protect, size);
}
