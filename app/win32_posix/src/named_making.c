#include "named_making.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "files.h"
#include "last_error.h"
#include "named_format/layout.h"
#include "named_holds.h"
#include "named_spaces.h"
#include "sys_calls.h"

/* Whether a path has no ".", ".." or empty part in it: one that leads
 * where it says to whoever reads it. */
static BOOL plain_path(const char* path)
{
    for (const char* part = path[0] == '/' ? path + 1 : path;;) {
        size_t length = strcspn(part, "/");
        BOOL dots = part[0] == '.' && (length == 1 || (length == 2 && part[1] == '.'));
        if (dots || (length == 0 && part[0] == '/'))
            return FALSE;
        if (part[length] == '\0')
            return TRUE;
        part += length + 1;
    }
}

/* A relative path joined to the working directory's, when it still leads
 * to the file there: the working directory may have changed since the
 * file was opened. */
static BOOL path_from_working_dir(const struct w32p_attempt* a, char path[NF_RECORD_PATH_MAX + 1])
{
    const char* given = a->request->file_path;
    const struct stat* file_st = a->request->file_st;
    struct stat st;
    if (w32p_sys_getcwd(path, NF_RECORD_PATH_MAX + 1) == NULL ||
        w32p_sys_fstatat(AT_FDCWD, given, &st, 0) != 0 || st.st_dev != file_st->st_dev ||
        st.st_ino != file_st->st_ino) {
        return FALSE;
    }
    size_t dir_length = strlen(path);
    size_t given_length = strlen(given);
    if (dir_length + 1 + given_length > NF_RECORD_PATH_MAX)
        return FALSE;
    path[dir_length] = '/';
    memcpy(path + dir_length + 1, given, given_length + 1);
    return TRUE;
}

/* The file's absolute path, for openers that have no descriptor of it: the
 * opener's own when it is absolute (no call at all), a relative one joined
 * to the working directory's, else what the kernel tells of the
 * descriptor (a lookup through /proc, dearer than getcwd and a look at the
 * path). A path with "." or ".." in it is the kernel's, so that none is
 * kept; a link on the way is kept as given: only looking at every
 * directory would tell, and an opener uses the path only for the file of
 * that device and inode. */
static DWORD path_of_file(const struct w32p_attempt* a, char path[NF_RECORD_PATH_MAX + 1])
{
    const char* given = a->request->file_path;
    size_t given_length = strlen(given);
    BOOL plain = plain_path(given);
    if (given[0] == '/' && plain && given_length <= NF_RECORD_PATH_MAX) {
        memcpy(path, given, given_length + 1);
        return 0;
    }
    if (given[0] != '/' && plain && path_from_working_dir(a, path))
        return 0;
    char proc_path[32];
    snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", a->file_fd);
    ssize_t length = w32p_sys_readlink(proc_path, path, NF_RECORD_PATH_MAX);
    if (length < 0)
        return w32p_error_from_errno(errno);
    if (length == NF_RECORD_PATH_MAX)
        return ERROR_FILENAME_EXCED_RANGE;
    path[length] = '\0';
    return 0;
}

/* The record of a new object as asked, its path in path, its file grown to
 * its size. */
static DWORD record_of_request(const struct w32p_attempt* a, struct nf_record* record,
                               char path[NF_RECORD_PATH_MAX + 1])
{
    const struct w32p_named_request* request = a->request;
    *record = (struct nf_record){
        .kind = NF_RECORD_MEMORY,
        .protect = request->protect == PAGE_READWRITE ? NF_RECORD_READWRITE : NF_RECORD_READONLY,
        .size = request->size,
        .path = path,
    };
    if (a->file_fd < 0)
        return 0;
    const struct stat* st = request->file_st;
    if ((uint64_t)st->st_size < request->size) {
        DWORD code = w32p_file_grow(a->file_fd, (uint64_t)st->st_size, request->size);
        if (code != 0)
            return code;
    }
    record->kind = NF_RECORD_FILE;
    record->device = (uint64_t)st->st_dev;
    record->inode = (uint64_t)st->st_ino;
    DWORD code = path_of_file(a, path);
    record->path_length = code == 0 ? strlen(path) : 0;
    return code;
}

/* Memory of size bytes (the first length bytes of the entry) is reserved
 * whole now: tmpfs would otherwise give the blocks at the first touch of
 * each page, and a full /dev/shm would then kill the process with SIGBUS
 * instead of failing here. The memory of holders killed since this
 * process swept the namespace is still charged to it: where there is no
 * room, their entries go and the reservation is tried once more. */
static DWORD reserve(const struct w32p_attempt* a, int fd, uint64_t length, uint64_t size)
{
    if (w32p_sys_fallocate(fd, 0, (off_t)length) == 0)
        return 0;
    int error = errno;
    if (error == ENOSPC || error == EDQUOT) {
        w32p_named_space_sweep(a->request->name->space);
        if (w32p_sys_fallocate(fd, 0, (off_t)length) == 0)
            return 0;
        error = errno;
    }
    if (error == EOPNOTSUPP) {
        return w32p_sys_ftruncate(fd, (off_t)length) == 0 ? 0 : w32p_error_from_errno(errno);
    }
    if (error != ENOSPC && error != EDQUOT)
        return w32p_error_from_errno(error);
    w32p_error_note(ERROR_COMMITMENT_LIMIT,
                    "the directory of named memory cannot hold %llu bytes more (%s)",
                    (unsigned long long)size, strerror(error));
    return ERROR_COMMITMENT_LIMIT;
}

/* The new entry's mode, set exactly, whatever the umask was when the
 * entry was made. */
static DWORD mend_mode(int fd, const struct stat* st)
{
    if ((st->st_mode & 07777) != NF_ENTRY_MODE && w32p_sys_fchmod(fd, NF_ENTRY_MODE) != 0)
        return w32p_error_from_errno(errno);
    return 0;
}

/* The new entry's mode, memory and record, as asked. */
static DWORD fill_entry(struct w32p_attempt* a, int fd, const struct stat* st,
                        struct nf_record* record, char path[NF_RECORD_PATH_MAX + 1])
{
    DWORD code = mend_mode(fd, st);
    if (code == 0)
        code = record_of_request(a, record, path);
    if (code == 0 && record->kind == NF_RECORD_MEMORY) {
        /* The record's block with the memory, in one call, when it follows
         * the memory directly; never the gap before it. */
        BOOL adjacent = nf_record_offset(record->kind, record->size) == record->size;
        code = reserve(a, fd, adjacent ? nf_record_entry_size(record) : record->size, record->size);
    }
    return code == 0 ? w32p_record_write(fd, record) : code;
}

/* The new object, held through the entry open at fd. */
static void hold_new(struct w32p_attempt* a, int fd, const struct nf_record* record)
{
    int map_fd = record->kind == NF_RECORD_FILE ? w32p_attempt_share_request_file(a) : fd;
    w32p_attempt_hold(a, record->kind, fd, map_fd);
    a->object->size = record->size;
    a->object->protect = a->request->protect;
    a->object->existed = FALSE;
}

/* A maker that failed removes its entry, when it has the write lock or
 * can have it (nobody else holds the entry, who would make it instead). */
static enum w32p_attempt_outcome making_failed(struct w32p_attempt* a, int fd, DWORD code,
                                               BOOL write_locked)
{
    if (write_locked || w32p_holder_lock(fd, F_WRLCK) == 0)
        w32p_sys_unlinkat(a->dir_fd, a->request->name->file);
    w32p_sys_close(fd);
    return w32p_attempt_give_up(a, code);
}

/* Nobody joins the new object before it is whole, when the write lock
 * becomes a holder's read lock (in one step, so nobody comes between).
 * The memory is reserved only now, by the one opener that makes the
 * object. */
enum w32p_attempt_outcome w32p_make_entry(struct w32p_attempt* a, int fd, const struct stat* st)
{
    struct nf_record record;
    char path[NF_RECORD_PATH_MAX + 1];
    DWORD code = fill_entry(a, fd, st, &record, path);
    if (code == 0 && w32p_holder_lock(fd, F_RDLCK) != 0)
        code = w32p_error_from_errno(errno);
    if (code != 0)
        return making_failed(a, fd, code, TRUE);
    hold_new(a, fd, &record);
    return W32P_ATTEMPT_DONE;
}

/* An object over a file is whole once its record is there, and the record
 * is written only where there is none yet: of the openers that have the
 * entry's read lock at once, the first to write it has made the object,
 * and the others find it there. One read lock in place of the write lock
 * and its turning into a read lock saves the maker a call. */
enum w32p_claim w32p_claim_entry(struct w32p_attempt* a, int fd, const struct stat* st)
{
    struct nf_record record;
    char path[NF_RECORD_PATH_MAX + 1];
    DWORD code = mend_mode(fd, st);
    if (code == 0)
        code = record_of_request(a, &record, path);
    if (code == 0) {
        int error = w32p_record_claim(fd, &record);
        if (error == 0) {
            hold_new(a, fd, &record);
            return W32P_CLAIM_MADE;
        }
        if (error == EEXIST)
            return W32P_CLAIM_TAKEN;
        if (error == ENOTSUP || error == E2BIG || error == ENOSPC || error == EDQUOT) {
            if (error == ENOTSUP)
                w32p_named_space_lacks_attributes(a->request->name->space);
            return W32P_CLAIM_UNKEPT;
        }
        code = w32p_error_from_errno(error);
    }
    making_failed(a, fd, code, FALSE);
    return W32P_CLAIM_FAILED;
}
