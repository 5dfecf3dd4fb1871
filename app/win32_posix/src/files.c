#include "files.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "cancel_hold.h"
#include "last_error.h"
#include "memory.h"
#include "share_claims.h"
#include "sys_calls.h"

/* 260 bytes still open; Windows refuses longer paths with 206. */
#define FILES_PATH_MAX 260

/* Linux gives ENOENT for a missing file and for a missing directory on its
 * way; Windows tells them apart, so look at the parent. */
static DWORD missing_file_error(const char* path)
{
    char parent[FILES_PATH_MAX + 1];
    strcpy(parent, path);
    char* slash = strrchr(parent, '/');
    if (slash == NULL)
        return ERROR_FILE_NOT_FOUND;
    if (slash == parent)
        slash++;
    *slash = '\0';
    struct stat st;
    if (w32p_sys_stat(parent, &st) == 0 && S_ISDIR(st.st_mode))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

/* A lease another process holds would make the open wait for its break:
 * with O_NONBLOCK it fails at once instead. A socket cannot be opened. */
static DWORD open_error(const char* path, int error)
{
    switch (error) {
    case ENOENT:
        return missing_file_error(path);
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    case ENXIO:
        return ERROR_NOT_SUPPORTED;
    default:
        return w32p_error_from_errno(error);
    }
}

/* Opens path for the creation disposition; *existed tells whether the file
 * was there before, and *unchecked whether it was opened without O_CREAT
 * where the disposition may create (see file_passes_by_the_kernel); with
 * checked, such an open always carries O_CREAT. Returns a descriptor, or -1
 * with *code set. */
static int open_for_creation(const char* path, int flags, DWORD creation, BOOL checked,
                             BOOL* existed, BOOL* unchecked, DWORD* code)
{
    const mode_t new_file_mode = 0666; /* filtered by the umask, as for any new file */
    int fd;
    *unchecked = FALSE;
    switch (creation) {
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
        *existed = TRUE;
        fd = w32p_sys_open(path, flags, 0);
        break;
    case CREATE_NEW:
        *existed = FALSE;
        fd = w32p_sys_open(path, flags | O_CREAT | O_EXCL, new_file_mode);
        break;
    case OPEN_ALWAYS:
    case CREATE_ALWAYS:
        /* A file that is there opens in one call, as it is. Where nothing
         * is, O_EXCL tells a file made here from one made meanwhile (or a
         * dangling link), which O_CREAT then opens. A checked open comes
         * after an unchecked one found the file: one deleted since is made
         * by it and reported as existing. */
        *existed = TRUE;
        fd = w32p_sys_open(path, checked ? flags | O_CREAT : flags, new_file_mode);
        *unchecked = !checked && fd >= 0;
        if (fd < 0 && errno == ENOENT && !checked) {
            fd = w32p_sys_open(path, flags | O_CREAT | O_EXCL, new_file_mode);
            *existed = fd < 0 && errno == EEXIST;
            if (*existed)
                fd = w32p_sys_open(path, flags | O_CREAT, new_file_mode);
        }
        break;
    default:
        *code = ERROR_INVALID_PARAMETER;
        return -1;
    }
    if (fd < 0)
        *code = open_error(path, errno);
    return fd;
}

/* An open with O_CREAT lets the kernel refuse a file that another user
 * planted in a sticky directory (fs.protected_regular, fs.protected_fifos);
 * an open without it is not checked. The kernel never refuses a file whose
 * owner is the opener's file-system id, so such a file is kept as the
 * unchecked open found it: one call, where asking first whether anything
 * is at the path and opening with O_CREAT make two (the first as dear as
 * four calls of fstat).
 * Any other file is opened again with O_CREAT, for the kernel to decide. */
static BOOL file_passes_by_the_kernel(const struct stat* st)
{
    return st->st_uid == w32p_sys_fsuid();
}

/* A directory opens read-only on Linux; Windows refuses it without backup
 * semantics. Anything else that is not a regular file (a FIFO, a device)
 * cannot be mapped as a file is. */
static DWORD file_type_error(mode_t mode)
{
    if (S_ISREG(mode))
        return 0;
    return S_ISDIR(mode) ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED;
}

/* Whether the status read at the open still holds. */
static BOOL file_status_current(const struct w32p_file* file)
{
    return atomic_load_explicit(&file->opened_current, memory_order_relaxed);
}

static DWORD file_status_afresh(const struct w32p_file* file, struct stat* st)
{
    return w32p_sys_fstat(file->fd, st) == 0 ? 0 : w32p_error_from_errno(errno);
}

DWORD w32p_file_stat(struct w32p_file* file, struct stat* st)
{
    if (file_status_current(file)) {
        *st = file->opened;
        return 0;
    }
    return file_status_afresh(file, st);
}

DWORD w32p_file_size(struct w32p_file* file, uint64_t* size)
{
    if (file_status_current(file)) {
        *size = (uint64_t)file->opened.st_size;
        return 0;
    }
    struct stat st;
    DWORD code = file_status_afresh(file, &st);
    if (code == 0)
        *size = (uint64_t)st.st_size;
    return code;
}

/* Windows gives a file the blocks a mapping grows it by, or fails with
 * ERROR_DISK_FULL. Grown by ftruncate alone the file would be sparse, and
 * the first write through the view to a page that the full file system
 * cannot give would raise SIGBUS. Only the grown range is reserved: holes
 * the file had stay as they were. A file system without fallocate
 * (EOPNOTSUPP) still grows the file sparse, as it did before. */
DWORD w32p_file_grow(int fd, uint64_t size, uint64_t new_size)
{
    if (w32p_sys_fallocate(fd, (off_t)size, (off_t)(new_size - size)) == 0)
        return 0;
    int error = errno;
    if (error == EOPNOTSUPP)
        return w32p_sys_ftruncate(fd, (off_t)new_size) == 0 ? 0 : w32p_error_from_errno(errno);
    if (error != ENOSPC && error != EDQUOT)
        return w32p_error_from_errno(error);
    /* Some file systems (ext4) keep what they gave before they ran out, and
     * grow the size with it; a size this call did not reach is another
     * opener's and stays. */
    struct stat st;
    if (w32p_sys_fstat(fd, &st) == 0 && (uint64_t)st.st_size > size &&
        (uint64_t)st.st_size <= new_size) {
        w32p_sys_ftruncate(fd, (off_t)size);
    }
    w32p_error_note(ERROR_DISK_FULL,
                    "the file system has no room for the %llu bytes that the mapping grows the "
                    "file by (%s); the file keeps its %llu bytes",
                    (unsigned long long)(new_size - size), strerror(error),
                    (unsigned long long)size);
    return ERROR_DISK_FULL;
}

void w32p_file_changed(struct w32p_file* file)
{
    atomic_store_explicit(&file->opened_current, FALSE, memory_order_relaxed);
}

/* A child made by fork holds every description its parent had open. The
 * claims stay the opener's: a process that forked while it held a file ends
 * them itself at CloseHandle, and a child never ends those of a file it
 * inherited. Counted by both sides of each fork. */
static unsigned long forks_made;
static unsigned long forks_entered;

void w32p_file_count_fork_made(void)
{
    __atomic_fetch_add(&forks_made, 1, __ATOMIC_RELAXED);
}

void w32p_file_count_fork_entered(void)
{
    __atomic_fetch_add(&forks_entered, 1, __ATOMIC_RELAXED);
}

/* Whether the close of fd alone might leave the claims alive: a mapping or
 * a view still maps the description (which keeps it and its locks), or a
 * child forked since holds it. */
static BOOL claims_outlive_close(const struct w32p_file* file, BOOL still_used)
{
    if (file->entered_at_open != __atomic_load_n(&forks_entered, __ATOMIC_RELAXED))
        return FALSE;
    return still_used || file->made_at_open != __atomic_load_n(&forks_made, __ATOMIC_RELAXED);
}

/* At CloseHandle while a mapping or a view still uses the object. */
static void file_close(struct w32p_object* object)
{
    struct w32p_file* file = (struct w32p_file*)object;
    if (claims_outlive_close(file, TRUE))
        w32p_share_release(file->fd);
}

static void file_destroy(struct w32p_object* object)
{
    struct w32p_file* file = (struct w32p_file*)object;
    if (claims_outlive_close(file, FALSE))
        w32p_share_release(file->fd);
    w32p_sys_close(file->fd);
    w32p_free(file);
}

/* The object for fd, not yet in the handle table: the status of the open
 * is read straight into it. */
static struct w32p_file* file_new(int fd, BOOL reads, BOOL writes, const char* path)
{
    size_t path_size = strlen(path) + 1;
    struct w32p_file* file = w32p_alloc(sizeof *file + path_size);
    if (file == NULL)
        return NULL;
    memcpy(file->path, path, path_size);
    w32p_object_init(&file->object, W32P_OBJECT_FILE, file_destroy);
    file->object.close = file_close;
    file->fd = fd;
    file->reads = reads;
    file->writes = writes;
    file->made_at_open = __atomic_load_n(&forks_made, __ATOMIC_RELAXED);
    file->entered_at_open = __atomic_load_n(&forks_entered, __ATOMIC_RELAXED);
    atomic_init(&file->opened_current, FALSE);
    return file;
}

static HANDLE file_fail(DWORD code)
{
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

/* A failure after the object was made: it goes, and its descriptor with it. */
static HANDLE file_object_fail(struct w32p_file* file, DWORD code)
{
    file_destroy(&file->object);
    return file_fail(code);
}

/* The file at path opened for the disposition and claimed, with the status
 * of the open read into it: the object, not yet in the handle table, or
 * NULL with *code set. */
static struct w32p_file* open_claimed(const char* path, int flags, DWORD creation, BOOL checked,
                                      BOOL reads, BOOL writes, DWORD share, BOOL* existed,
                                      BOOL* unchecked, DWORD* code)
{
    int fd = open_for_creation(path, flags, creation, checked, existed, unchecked, code);
    if (fd < 0)
        return NULL;
    *code = w32p_share_claim(fd, reads, writes, share);
    if (*code != 0) {
        w32p_sys_close(fd);
        return NULL;
    }
    struct w32p_file* file = file_new(fd, reads, writes, path);
    if (file == NULL) {
        w32p_sys_close(fd);
        *code = ERROR_NOT_ENOUGH_MEMORY;
        return NULL;
    }
    /* The status after the claims: from then on no other opener that they
     * exclude can change what it says. */
    if (w32p_sys_fstat(fd, &file->opened) != 0) {
        *code = w32p_error_from_errno(errno);
        file_destroy(&file->object);
        return NULL;
    }
    return file;
}

/* Paths are POSIX paths, used as given. Only GENERIC_READ and GENERIC_WRITE
 * are known as access; the flags and attributes do not matter here. */
static HANDLE create_file(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD creation, DWORD flags, HANDLE template_file)
{
    (void)security;
    (void)flags;
    (void)template_file;
    if (name == NULL || name[0] == '\0')
        return file_fail(ERROR_PATH_NOT_FOUND);
    if (strlen(name) > FILES_PATH_MAX)
        return file_fail(ERROR_FILENAME_EXCED_RANGE);
    if ((access & ~(GENERIC_READ | GENERIC_WRITE)) != 0 ||
        (share & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) != 0) {
        return file_fail(ERROR_INVALID_PARAMETER);
    }
    BOOL reads = (access & GENERIC_READ) != 0;
    BOOL writes = (access & GENERIC_WRITE) != 0;
    BOOL truncates = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
    if (creation == TRUNCATE_EXISTING && !writes)
        return file_fail(ERROR_INVALID_PARAMETER);
    /* Writers open read-write too: the claims are read locks, which need a
     * readable description. No open waits (a FIFO without a writer, a
     * lease) and none makes a terminal ours. */
    int open_flags = (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    BOOL existed;
    BOOL unchecked;
    DWORD code = 0;
    struct w32p_file* file = open_claimed(name, open_flags, creation, FALSE, reads, writes, share,
                                          &existed, &unchecked, &code);
    if (file != NULL && unchecked && !file_passes_by_the_kernel(&file->opened)) {
        file_destroy(&file->object);
        file = open_claimed(name, open_flags, creation, TRUE, reads, writes, share, &existed,
                            &unchecked, &code);
    }
    if (file == NULL)
        return file_fail(code);
    int fd = file->fd;
    code = file_type_error(file->opened.st_mode);
    if (code != 0)
        return file_object_fail(file, code);
    /* Truncated only once the claims allow writing, never under another
     * opener that denies it. */
    if (truncates && existed && w32p_sys_ftruncate(fd, 0) != 0)
        return file_object_fail(file, w32p_error_from_errno(errno));
    /* While the claims keep every other opener through the layer from
     * writing, only this handle can change the file: the status of the open
     * stays true until it does. Programs outside the layer are not bound
     * either way. */
    BOOL current = (reads || writes) && !(share & FILE_SHARE_WRITE) && !(truncates && existed);
    atomic_store_explicit(&file->opened_current, current, memory_order_relaxed);
    HANDLE handle = w32p_handle_insert(&file->object);
    if (handle == NULL) {
        file_destroy(&file->object);
        return INVALID_HANDLE_VALUE;
    }
    BOOL reports_existing = existed && (creation == OPEN_ALWAYS || creation == CREATE_ALWAYS);
    SetLastError(reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE WINAPI w32p_own_CreateFileA(LPCSTR name, DWORD access, DWORD share,
                                   LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                                   HANDLE template_file)
{
    int cancel_state = w32p_cancel_hold_off();
    HANDLE file = create_file(name, access, share, security, creation, flags, template_file);
    w32p_cancel_allow_again(cancel_state);
    return file;
}

/* 100-nanosecond ticks since 1601, the epoch of Windows file times. */
static FILETIME file_time(struct timespec time)
{
    const uint64_t seconds_1601_to_1970 = 11644473600ull;
    uint64_t ticks = ((uint64_t)time.tv_sec + seconds_1601_to_1970) * 10000000ull +
                     (uint64_t)time.tv_nsec / 100;
    FILETIME result = {(DWORD)ticks, (DWORD)(ticks >> 32)};
    return result;
}

/* Linux keeps no creation time in stat; the change time stands in. */
static void file_information(const struct stat* st, LPBY_HANDLE_FILE_INFORMATION info)
{
    uint64_t size = (uint64_t)st->st_size;
    uint64_t index = (uint64_t)st->st_ino;
    info->dwFileAttributes = (st->st_mode & 0222) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    info->ftCreationTime = file_time(st->st_ctim);
    info->ftLastAccessTime = file_time(st->st_atim);
    info->ftLastWriteTime = file_time(st->st_mtim);
    info->dwVolumeSerialNumber = (DWORD)st->st_dev;
    info->nFileSizeHigh = (DWORD)(size >> 32);
    info->nFileSizeLow = (DWORD)size;
    info->nNumberOfLinks = (DWORD)st->st_nlink;
    info->nFileIndexHigh = (DWORD)(index >> 32);
    info->nFileIndexLow = (DWORD)index;
}

struct information_look {
    LPBY_HANDLE_FILE_INFORMATION info;
    struct w32p_file* asked; /* referenced, when its status must be asked afresh */
};

/* The status kept from the open is read in place and needs no reference to
 * the file, which saves two atomic counts; fstat is a system call, made
 * outside the table's lock. */
static void look_at_status(struct w32p_object* object, void* context)
{
    struct information_look* look = context;
    struct w32p_file* file = (struct w32p_file*)object;
    look->asked = NULL;
    if (file_status_current(file)) {
        file_information(&file->opened, look->info);
    } else {
        w32p_object_retain(object);
        look->asked = file;
    }
}

BOOL WINAPI w32p_own_GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info)
{
    if (info == NULL)
        return w32p_fail(ERROR_INVALID_PARAMETER);
    struct information_look look = {info, NULL};
    if (!w32p_handle_look(file, W32P_OBJECT_FILE, look_at_status, &look))
        return FALSE;
    if (look.asked == NULL)
        return TRUE;
    struct stat st;
    DWORD code = file_status_afresh(look.asked, &st);
    w32p_object_release(&look.asked->object);
    if (code != 0)
        return w32p_fail(code);
    file_information(&st, info);
    return TRUE;
}
