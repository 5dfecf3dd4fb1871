#include "named_objects.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "last_error.h"
#include "memory.h"
#include "named_format/entry.h"
#include "named_records.h"
#include "sys_calls.h"

/* Tries at a name whose entry another holder is making or removing at that
 * moment, which takes a few system calls: the first ones yield, the rest
 * wait a millisecond each: about a second in all, for a holder preempted
 * on a loaded machine; a stopped process gives a failure, never a hang. */
#define NAMED_ATTEMPTS 1020
#define NAMED_YIELDING_ATTEMPTS 20
/* Entries of objects over files that this process left for the next
 * opener to take up again, removed beyond that many; each keeps its
 * description, without a lock, so that taking it up here needs no open. */
#define NAMED_LEFT_MAX 32

#define NAMED_ENTRY_FLAGS (O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
#define NAMED_MAKING_NAME_MAX 64

struct w32p_named_hold {
    struct w32p_named_hold* next; /* live holds of this process, for fork */
    struct w32p_named_hold* previous;
    enum w32p_namespace space;
    enum w32p_record_kind kind;
    int entry_fd; /* carries the read lock; mapped too for memory */
    int file_fd;  /* the file, when opened here by its recorded path; or -1 */
    int spare_fd; /* while the process forks */
    /* The entry's description is another process's too: a fork could not
     * make one for the child, so the lock on it is both processes' and
     * neither may take it for its own. */
    BOOL shared_description;
    uint64_t inode;
    char file[W32P_NAME_FILE_MAX + 1];
};

struct left_entry {
    enum w32p_namespace space;
    uint64_t inode;
    int fd; /* or -1, once taken up or after a fork */
    char file[W32P_NAME_FILE_MAX + 1];
};

enum attempt_outcome { ATTEMPT_DONE, ATTEMPT_AGAIN, ATTEMPT_FAILED };

struct attempt {
    const struct w32p_named_request* request;
    int dir_fd;
    int file_fd; /* the request's */
    struct w32p_named_hold* hold;
    struct w32p_named_object* object;
    DWORD code;
};

static pthread_mutex_t spaces_mutex = PTHREAD_MUTEX_INITIALIZER;
static int space_dirs[W32P_NAMESPACE_COUNT] = {-1, -1};
/* Whose the namespace was when it was opened: its entries are that user's.
 * Kept, since the directory is kept too, and a process that changes its
 * effective user later can no longer open that user's entries anyway. */
static uid_t space_users[W32P_NAMESPACE_COUNT];

static pthread_mutex_t holds_mutex = PTHREAD_MUTEX_INITIALIZER;
static struct w32p_named_hold* holds;
static struct left_entry left[NAMED_LEFT_MAX];
static int left_count;

/* 0, or -1 with errno (EAGAIN or EACCES for a conflict). */
static int holder_lock(int fd, short type)
{
    struct flock lock = {
        .l_type = type, .l_whence = SEEK_SET, .l_start = W32P_NAMED_HOLDER_BYTE, .l_len = 1};
    return w32p_sys_lock(fd, F_OFD_SETLK, &lock);
}

static BOOL lock_conflict(int error)
{
    return error == EAGAIN || error == EACCES;
}

/* A regular file of ours with this one name: in the machine's namespace
 * anyone may put anything at a name, and no hard link of an entry counts. */
static BOOL entry_is_ours(enum w32p_namespace space, const struct stat* st)
{
    return S_ISREG(st->st_mode) && st->st_uid == space_users[space] && st->st_nlink == 1;
}

/* Removes the entry when nobody holds it and it is the one expected (any,
 * for inode 0). */
static void remove_if_dead(enum w32p_namespace space, const char* file, uint64_t inode)
{
    nf_entry_remove_if_dead(space_dirs[space], file, space_users[space], inode);
}

/* What holders that died left, at the first use of a namespace. */
static void sweep(enum w32p_namespace space)
{
    DIR* dir = w32p_sys_opendirat(space_dirs[space]);
    if (dir == NULL)
        return;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            remove_if_dead(space, entry->d_name, 0);
        }
    }
    closedir(dir);
}

void w32p_named_fork_prepare(void)
{
    pthread_mutex_lock(&spaces_mutex);
    pthread_mutex_lock(&holds_mutex);
    for (struct w32p_named_hold* hold = holds; hold != NULL; hold = hold->next) {
        char path[32];
        snprintf(path, sizeof path, "/proc/self/fd/%d", hold->entry_fd);
        hold->spare_fd = w32p_sys_open(path, O_RDWR | O_CLOEXEC, 0);
        if (hold->spare_fd >= 0 && holder_lock(hold->spare_fd, F_RDLCK) != 0) {
            w32p_sys_close(hold->spare_fd);
            hold->spare_fd = -1;
        }
    }
}

void w32p_named_fork_parent(void)
{
    for (struct w32p_named_hold* hold = holds; hold != NULL; hold = hold->next) {
        if (hold->spare_fd >= 0)
            w32p_sys_close(hold->spare_fd);
        else
            hold->shared_description = TRUE;
        hold->spare_fd = -1;
    }
    pthread_mutex_unlock(&holds_mutex);
    pthread_mutex_unlock(&spaces_mutex);
}

/* A child shares its parent's descriptions, and a holder cannot see a
 * lock of its own description: each hold of the child moves to the
 * description of its own that the parent locked before the fork, under
 * the same descriptor number (which a mapping of memory uses too). */
void w32p_named_fork_child(void)
{
    for (struct w32p_named_hold* hold = holds; hold != NULL; hold = hold->next) {
        hold->shared_description = hold->spare_fd < 0 ||
                                   w32p_sys_dup3(hold->spare_fd, hold->entry_fd) < 0;
        if (hold->spare_fd >= 0)
            w32p_sys_close(hold->spare_fd);
        hold->spare_fd = -1;
    }
    /* A left description is the parent's too: a lock taken through it by
     * either process would count for both. */
    for (int i = 0; i < left_count; i++) {
        if (left[i].fd >= 0)
            w32p_sys_close(left[i].fd);
        left[i].fd = -1;
    }
    pthread_mutex_unlock(&holds_mutex);
    pthread_mutex_unlock(&spaces_mutex);
}

/* The namespace's directory, opened and swept at its first use here. */
static DWORD space_directory(enum w32p_namespace space, int* dir_fd)
{
    DWORD code = 0;
    pthread_mutex_lock(&spaces_mutex);
    if (space_dirs[space] < 0) {
        int fd;
        space_users[space] = geteuid();
        code = w32p_namespace_open(space, &fd);
        if (code == 0) {
            space_dirs[space] = fd;
            sweep(space);
        }
    }
    *dir_fd = space_dirs[space];
    pthread_mutex_unlock(&spaces_mutex);
    return code;
}

static void pause_before(int attempt)
{
    if (attempt < NAMED_YIELDING_ATTEMPTS) {
        sched_yield();
    } else {
        struct timespec millisecond = {0, 1000000};
        nanosleep(&millisecond, NULL);
    }
}

static enum attempt_outcome fail(struct attempt* a, DWORD code)
{
    a->code = code;
    return ATTEMPT_FAILED;
}

static enum attempt_outcome fail_errno(struct attempt* a)
{
    return fail(a, w32p_error_from_errno(errno));
}

/* The record of a new object as asked, its file grown to its size; the
 * path only when the record in hand is not of that same file already. */
static DWORD record_of_request(const struct attempt* a, struct w32p_record* record, BOOL* same_file)
{
    const struct w32p_named_request* request = a->request;
    *same_file = FALSE;
    if (a->file_fd < 0) {
        *record = (struct w32p_record){
            .kind = W32P_RECORD_MEMORY, .protect = request->protect, .size = request->size};
        return 0;
    }
    const struct stat* st = request->file_st;
    if ((uint64_t)st->st_size < request->size &&
        w32p_sys_ftruncate(a->file_fd, (off_t)request->size) != 0) {
        return w32p_error_from_errno(errno);
    }
    *same_file = record->kind == W32P_RECORD_FILE && record->device == (uint64_t)st->st_dev &&
                 record->inode == (uint64_t)st->st_ino;
    record->kind = W32P_RECORD_FILE;
    record->protect = request->protect;
    record->size = request->size;
    record->device = (uint64_t)st->st_dev;
    record->inode = (uint64_t)st->st_ino;
    if (*same_file)
        return 0;
    char proc_path[32];
    snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", a->file_fd);
    ssize_t length = w32p_sys_readlink(proc_path, record->path, W32P_RECORD_PATH_MAX);
    if (length < 0)
        return w32p_error_from_errno(errno);
    if (length == W32P_RECORD_PATH_MAX)
        return ERROR_FILENAME_EXCED_RANGE;
    record->path[length] = '\0';
    return 0;
}

static void hold_fill(struct attempt* a, enum w32p_record_kind kind, int entry_fd, int map_fd,
                      uint64_t inode)
{
    struct w32p_named_hold* hold = a->hold;
    hold->space = a->request->name->space;
    hold->kind = kind;
    hold->entry_fd = entry_fd;
    hold->file_fd = kind == W32P_RECORD_FILE && !a->object->shares_file ? map_fd : -1;
    hold->spare_fd = -1;
    hold->shared_description = FALSE;
    hold->inode = inode;
    strcpy(hold->file, a->request->name->file);
    a->object->hold = hold;
    a->object->fd = map_fd;
}

/* The request's description of the file itself, which the caller keeps
 * open: no path lookup, no descriptor to make, and its claims still end
 * with the close of the file handle. */
static int share_request_file(struct attempt* a)
{
    a->object->shares_file = TRUE;
    return a->file_fd;
}

/* The new object's own: memory is its entry, a file the request's. */
static enum attempt_outcome made(struct attempt* a, const struct w32p_record* record, int fd,
                                 uint64_t inode)
{
    int map_fd = record->kind == W32P_RECORD_FILE ? share_request_file(a) : fd;
    hold_fill(a, record->kind, fd, map_fd, inode);
    a->object->size = record->size;
    a->object->protect = record->protect;
    a->object->existed = FALSE;
    return ATTEMPT_DONE;
}

/* Memory of size bytes (the first length bytes of the entry) is reserved
 * whole now: tmpfs would otherwise give the blocks at the first touch of
 * each page, and a full /dev/shm would then kill the process with SIGBUS
 * instead of failing here. */
static DWORD reserve(int fd, uint64_t length, uint64_t size)
{
    if (w32p_sys_fallocate(fd, (off_t)length) == 0)
        return 0;
    int error = errno;
    if (error == EOPNOTSUPP) {
        return w32p_sys_ftruncate(fd, (off_t)length) == 0 ? 0 : w32p_error_from_errno(errno);
    }
    if (error != ENOSPC && error != EDQUOT)
        return w32p_error_from_errno(error);
    w32p_error_note(ERROR_COMMITMENT_LIMIT,
                    "The commit limit has been reached: the directory of named memory cannot hold "
                    "%llu bytes more (%s).",
                    (unsigned long long)size, strerror(error));
    return ERROR_COMMITMENT_LIMIT;
}

/* An entry being made has a name of its own until it is whole: a dot
 * name, which no object's file name is; one that a killed maker left is
 * swept like any dead entry. Its random part keeps anyone else from
 * putting a file at the name first (the directory of the machine's names
 * is everyone's); should that fail, the counter still tells names apart. */
static void making_name(char name[NAMED_MAKING_NAME_MAX])
{
    static unsigned counter;
    unsigned number = __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED);
    unsigned long long unguessable = 0;
    if (w32p_sys_random(&unguessable, sizeof unguessable) != (ssize_t)sizeof unguessable)
        unguessable = 0;
    snprintf(name, NAMED_MAKING_NAME_MAX, ".making-%d-%u-%016llx", (int)getpid(), number,
             unguessable);
}

/* The new entry's mode, memory and record, as asked. */
static DWORD fill_entry(struct attempt* a, int fd, struct w32p_record* record, struct stat* st)
{
    BOOL same_file;
    if (w32p_sys_fstat(fd, st) != 0 ||
        ((st->st_mode & 07777) != 0600 && w32p_sys_fchmod(fd, 0600) != 0)) {
        return w32p_error_from_errno(errno);
    }
    DWORD code = record_of_request(a, record, &same_file);
    if (code == 0 && record->kind == W32P_RECORD_MEMORY) {
        /* The record's block with the memory, in one call, when it follows
         * the memory directly; never the gap before it. */
        BOOL adjacent = w32p_record_offset(record) == record->size;
        code = reserve(fd, adjacent ? w32p_record_entry_size(record) : record->size, record->size);
    }
    return code == 0 ? w32p_record_write(fd, record) : code;
}

/* A new entry, written whole and locked before it gets its name, so that
 * nobody ever sees it half made; AGAIN when another was named first. It is
 * locked at once: until then another process's sweep may take it for what
 * a killed maker left and remove it (and then it is made again). */
static enum attempt_outcome create_entry(struct attempt* a)
{
    char making[NAMED_MAKING_NAME_MAX];
    making_name(making);
    int fd = w32p_sys_openat(a->dir_fd, making, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             0600);
    if (fd < 0)
        return errno == EEXIST ? ATTEMPT_AGAIN : fail_errno(a);
    struct w32p_record record = {.kind = 0};
    struct stat st;
    DWORD code = 0;
    BOOL named = FALSE;
    if (holder_lock(fd, F_RDLCK) != 0) {
        if (!lock_conflict(errno))
            code = w32p_error_from_errno(errno);
    } else if ((code = fill_entry(a, fd, &record, &st)) == 0) {
        named = w32p_sys_rename_noreplace(a->dir_fd, making, a->request->name->file) == 0;
        if (!named && errno != EEXIST && errno != ENOENT)
            code = w32p_error_from_errno(errno);
    }
    if (!named) {
        w32p_sys_unlinkat(a->dir_fd, making);
        w32p_sys_close(fd);
        return code != 0 ? fail(a, code) : ATTEMPT_AGAIN;
    }
    return made(a, &record, fd, (uint64_t)st.st_ino);
}

/* The description of the file of an existing object that views map: the
 * request's own when it is of that file, else the file at the recorded
 * path, if that is still the object's file. */
static int object_file(struct attempt* a, const struct w32p_record* record, DWORD protect)
{
    const struct stat* request_st = a->request->file_st;
    if (a->file_fd >= 0 && (uint64_t)request_st->st_dev == record->device &&
        (uint64_t)request_st->st_ino == record->inode) {
        return share_request_file(a);
    }
    int flags = (protect == PAGE_READWRITE ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK |
                O_NOCTTY | O_CLOEXEC;
    int fd = w32p_sys_open(record->path, flags, 0);
    if (fd < 0 && errno != ENOENT && errno != ELOOP) {
        a->code = w32p_error_from_errno(errno);
        return -1;
    }
    struct stat st;
    if (fd >= 0 && w32p_sys_fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (uint64_t)st.st_dev == record->device && (uint64_t)st.st_ino == record->inode) {
        return fd;
    }
    if (fd >= 0)
        w32p_sys_close(fd);
    w32p_error_note(ERROR_FILE_INVALID,
                    "The named object is a mapping of the file that was at %s, which has been "
                    "deleted or replaced since: its memory cannot be reached by name.",
                    record->path);
    a->code = ERROR_FILE_INVALID;
    return -1;
}

/* The status of the entry open at fd: DONE when it is ours and still has
 * its name; otherwise fd is closed, and AGAIN tells that it was removed
 * meanwhile (while its lock was being taken, say). */
static enum attempt_outcome locked_entry_status(struct attempt* a, int fd, struct stat* st)
{
    if (w32p_sys_fstat(fd, st) != 0) {
        w32p_sys_close(fd);
        return fail_errno(a);
    }
    if (st->st_nlink == 0) {
        w32p_sys_close(fd);
        return ATTEMPT_AGAIN;
    }
    if (!entry_is_ours(a->request->name->space, st)) {
        w32p_sys_close(fd);
        return fail(a, ERROR_ACCESS_DENIED);
    }
    return ATTEMPT_DONE;
}

/* A live object, held now by this read lock as well. */
static enum attempt_outcome join_entry(struct attempt* a, int fd)
{
    struct stat st;
    struct w32p_record record;
    enum attempt_outcome outcome = locked_entry_status(a, fd, &st);
    if (outcome != ATTEMPT_DONE)
        return outcome;
    if (!w32p_record_read(fd, (uint64_t)st.st_size, &record)) {
        w32p_sys_close(fd);
        return fail(a, ERROR_ACCESS_DENIED);
    }
    DWORD protect = a->request->protect == PAGE_READWRITE && record.protect == PAGE_READWRITE
                        ? PAGE_READWRITE
                        : PAGE_READONLY;
    int map_fd = fd;
    if (record.kind == W32P_RECORD_FILE && (map_fd = object_file(a, &record, protect)) < 0) {
        w32p_sys_close(fd);
        return ATTEMPT_FAILED;
    }
    hold_fill(a, record.kind, fd, map_fd, (uint64_t)st.st_ino);
    a->object->size = record.size;
    a->object->protect = protect;
    a->object->existed = TRUE;
    return ATTEMPT_DONE;
}

/* An entry that nobody holds (this write lock says so). One of a file
 * becomes the new object over a file in place: views of the old one map
 * the file, not the entry. Memory may still be mapped by views of the old
 * object: its entry goes, and a new one is made. */
static enum attempt_outcome revive_entry(struct attempt* a, int fd)
{
    struct stat st;
    struct w32p_record record;
    enum attempt_outcome outcome = locked_entry_status(a, fd, &st);
    if (outcome != ATTEMPT_DONE)
        return outcome;
    uint64_t old_size = (uint64_t)st.st_size;
    if (a->file_fd < 0 || !w32p_record_read(fd, old_size, &record) ||
        record.kind != W32P_RECORD_FILE) {
        w32p_sys_unlinkat(a->dir_fd, a->request->name->file);
        w32p_sys_close(fd);
        return ATTEMPT_AGAIN;
    }
    struct w32p_record old = record;
    BOOL same_file;
    DWORD code = record_of_request(a, &record, &same_file);
    if (code == 0 && !same_file) {
        code = w32p_record_write(fd, &record);
    } else if (code == 0 && (record.size != old.size || record.protect != old.protect)) {
        code = w32p_record_rewrite_header(fd, &record);
    }
    uint64_t new_size = w32p_record_entry_size(&record);
    if (code == 0 && new_size < old_size && w32p_sys_ftruncate(fd, (off_t)new_size) != 0) {
        code = w32p_error_from_errno(errno);
    }
    if (code == 0 && holder_lock(fd, F_RDLCK) != 0)
        code = w32p_error_from_errno(errno);
    if (code != 0) {
        w32p_sys_close(fd);
        return fail(a, code);
    }
    return made(a, &record, fd, (uint64_t)st.st_ino);
}

/* An entry that someone is making or removing at this moment, which takes
 * them a few calls: it is tried again. One that is not ours is refused at
 * once: whoever locked it could keep it locked for ever. */
static enum attempt_outcome busy_entry(struct attempt* a, int fd)
{
    struct stat st;
    enum attempt_outcome outcome = locked_entry_status(a, fd, &st);
    if (outcome == ATTEMPT_DONE) {
        w32p_sys_close(fd);
        return ATTEMPT_AGAIN;
    }
    return outcome;
}

/* The description of the entry that this process left at the name, or -1.
 * It may have been removed since; whoever takes it up sees that in its
 * link count, as for an entry opened anew. */
static int take_up_left(const struct w32p_name* name)
{
    int fd = -1;
    pthread_mutex_lock(&holds_mutex);
    for (int i = 0; i < left_count; i++) {
        if (left[i].fd >= 0 && left[i].space == name->space &&
            strcmp(left[i].file, name->file) == 0) {
            fd = left[i].fd;
            left[i].fd = -1;
            break;
        }
    }
    pthread_mutex_unlock(&holds_mutex);
    return fd;
}

/* The write lock is had only when nobody holds the object; failing that,
 * the read lock joins its holders, unless someone is making or removing
 * the entry right now. */
static enum attempt_outcome attempt_name(struct attempt* a)
{
    const char* file = a->request->name->file;
    int fd = take_up_left(a->request->name);
    if (fd < 0)
        fd = w32p_sys_openat(a->dir_fd, file, NAMED_ENTRY_FLAGS, 0);
    if (fd < 0) {
        if (errno == ENOENT && a->request->create)
            return create_entry(a);
        if (errno == ENOENT)
            return fail(a, ERROR_FILE_NOT_FOUND);
        return fail(a, errno == ELOOP ? ERROR_ACCESS_DENIED : w32p_error_from_errno(errno));
    }
    if (holder_lock(fd, F_WRLCK) == 0) {
        if (a->request->create)
            return revive_entry(a, fd);
        w32p_sys_close(fd);
        return fail(a, ERROR_FILE_NOT_FOUND);
    }
    int error = errno;
    if (lock_conflict(error) && holder_lock(fd, F_RDLCK) == 0)
        return join_entry(a, fd);
    error = errno;
    if (lock_conflict(error))
        return busy_entry(a, fd);
    w32p_sys_close(fd);
    errno = error;
    return fail_errno(a);
}

static void holds_add(struct w32p_named_hold* hold)
{
    pthread_mutex_lock(&holds_mutex);
    hold->previous = NULL;
    hold->next = holds;
    if (holds != NULL)
        holds->previous = hold;
    holds = hold;
    pthread_mutex_unlock(&holds_mutex);
}

static void holds_remove(struct w32p_named_hold* hold)
{
    if (hold->previous != NULL) {
        hold->previous->next = hold->next;
    } else {
        holds = hold->next;
    }
    if (hold->next != NULL)
        hold->next->previous = hold->previous;
}

DWORD w32p_named_open(const struct w32p_named_request* request, struct w32p_named_object* object)
{
    struct attempt a = {request, -1, request->file_fd, NULL, object, 0};
    object->shares_file = FALSE;
    a.hold = w32p_alloc(sizeof *a.hold);
    DWORD code = a.hold == NULL ? ERROR_NOT_ENOUGH_MEMORY
                                : space_directory(request->name->space, &a.dir_fd);
    enum attempt_outcome outcome = ATTEMPT_FAILED;
    if (code == 0) {
        for (int attempt = 0; attempt < NAMED_ATTEMPTS; attempt++) {
            outcome = attempt_name(&a);
            if (outcome != ATTEMPT_AGAIN)
                break;
            pause_before(attempt);
        }
        code = a.code;
        if (outcome == ATTEMPT_AGAIN) {
            code = ERROR_SHARING_VIOLATION;
            w32p_error_note(code,
                            "The named object is being made or removed by another process that "
                            "does not finish (a stopped process?).");
        }
    }
    if (outcome != ATTEMPT_DONE) {
        w32p_free(a.hold);
        return code;
    }
    holds_add(a.hold);
    return 0;
}

static void close_left(struct left_entry* entry)
{
    if (entry->fd >= 0)
        w32p_sys_close(entry->fd);
    entry->fd = -1;
}

/* An entry of an object over a file stays when its last holder here goes,
 * with the hold's description, for the next opener to take up in place;
 * only so many, the oldest removed when nobody has taken it up. Called
 * with holds_mutex. */
static void leave_entry(const struct w32p_named_hold* hold)
{
    for (int i = 0; i < left_count; i++) {
        if (left[i].space == hold->space && strcmp(left[i].file, hold->file) == 0) {
            close_left(&left[i]);
            left[i].inode = hold->inode;
            left[i].fd = hold->entry_fd;
            return;
        }
    }
    if (left_count == NAMED_LEFT_MAX) {
        remove_if_dead(left[0].space, left[0].file, left[0].inode);
        close_left(&left[0]);
        memmove(&left[0], &left[1], (NAMED_LEFT_MAX - 1) * sizeof left[0]);
        left_count--;
    }
    left[left_count].space = hold->space;
    left[left_count].inode = hold->inode;
    left[left_count].fd = hold->entry_fd;
    strcpy(left[left_count].file, hold->file);
    left_count++;
}

/* The last holder of memory removes its name, if the entry is still its
 * own; the write lock keeps every opener out meanwhile. The lock is given
 * up explicitly: views of memory keep the description open, and that of a
 * file's entry is left open. */
void w32p_named_release(struct w32p_named_hold* hold)
{
    pthread_mutex_lock(&holds_mutex);
    holds_remove(hold);
    int dir_fd = space_dirs[hold->space];
    if (hold->shared_description) {
        /* The other process's lock stays; when it goes too, the entry is
         * one that nobody holds, which the next opener or sweep deals with
         * as with what a killed holder left. */
        if (hold->file_fd >= 0)
            w32p_sys_close(hold->file_fd);
        w32p_sys_close(hold->entry_fd);
    } else if (hold->kind == W32P_RECORD_MEMORY) {
        struct stat st;
        if (holder_lock(hold->entry_fd, F_WRLCK) == 0 &&
            w32p_sys_fstatat(dir_fd, hold->file, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (uint64_t)st.st_ino == hold->inode) {
            w32p_sys_unlinkat(dir_fd, hold->file);
        }
        holder_lock(hold->entry_fd, F_UNLCK);
        w32p_sys_close(hold->entry_fd);
    } else {
        if (hold->file_fd >= 0)
            w32p_sys_close(hold->file_fd);
        if (holder_lock(hold->entry_fd, F_UNLCK) == 0) {
            leave_entry(hold);
        } else {
            w32p_sys_close(hold->entry_fd);
        }
    }
    pthread_mutex_unlock(&holds_mutex);
    w32p_free(hold);
}

/* What this process left goes with it, when nobody has taken it up. */
__attribute__((destructor)) static void remove_left_entries(void)
{
    pthread_mutex_lock(&holds_mutex);
    for (int i = 0; i < left_count; i++) {
        remove_if_dead(left[i].space, left[i].file, left[i].inode);
        close_left(&left[i]);
    }
    left_count = 0;
    pthread_mutex_unlock(&holds_mutex);
}
