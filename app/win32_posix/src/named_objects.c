#include "named_objects.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "last_error.h"
#include "memory.h"
#include "named_format/entry.h"
#include "named_format/layout.h"
#include "named_records.h"
#include "sys_calls.h"

/* Tries at a name whose entry another holder is making or removing at that
 * moment, which takes a few system calls: the first ones yield, the rest
 * wait a millisecond each: about a second in all, for a holder preempted
 * on a loaded machine; a stopped process gives a failure, never a hang. */
#define NAMED_ATTEMPTS 1020
#define NAMED_YIELDING_ATTEMPTS 20

#define NAMED_ENTRY_FLAGS (O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
#define NAMED_PATH_MAX 512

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
    return nf_entry_is_owners(st, space_users[space]);
}

/* Removes the name of the entry open at fd, whose write lock the caller
 * has: only the holder of that lock removes an entry, so one still linked
 * is still at its name, while one unlinked by hand (and the name perhaps
 * given to a newer object since) is left alone. */
static BOOL unlink_own(int dir_fd, const char* file, int fd)
{
    struct stat st;
    return w32p_sys_fstat(fd, &st) == 0 && st.st_nlink > 0 && w32p_sys_unlinkat(dir_fd, file) == 0;
}

/* Removes the entry when nobody holds it. */
static void remove_if_dead(enum w32p_namespace space, const char* file)
{
    nf_entry_remove_if_dead(space_dirs[space], file, space_users[space]);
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
            remove_if_dead(space, entry->d_name);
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

static enum attempt_outcome give_up(struct attempt* a, DWORD code)
{
    a->code = code;
    return ATTEMPT_FAILED;
}

static enum attempt_outcome give_up_errno(struct attempt* a)
{
    return give_up(a, w32p_error_from_errno(errno));
}

/* The entry's path, for texts alone: what the directory's descriptor
 * leads to now. */
static void entry_path(const struct attempt* a, char path[NAMED_PATH_MAX])
{
    char proc_path[32];
    snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", a->dir_fd);
    ssize_t length = w32p_sys_readlink(proc_path, path, NAMED_PATH_MAX - W32P_NAME_FILE_MAX - 2);
    if (length < 0)
        length = 0;
    snprintf(path + length, NAMED_PATH_MAX - (size_t)length, "/%s", a->request->name->file);
}

/* Whether the kernel's list of locks, which anyone may read, has a lock on
 * the holder byte of the file of that status. The list is read in pieces,
 * and locks taken or given meanwhile can make it skip one: a holder is
 * looked for in three readings before it is taken to be missing. */
static int listed_as_held(const struct stat* st)
{
    for (int reading = 0; reading < 3; reading++) {
        FILE* locks = fopen("/proc/locks", "re");
        if (locks == NULL)
            return -1;
        setvbuf(locks, NULL, _IOFBF, 1 << 16);
        char line[256], kind[16];
        unsigned device_major, device_minor;
        unsigned long long inode, start;
        int held = 0;
        while (!held && fgets(line, sizeof line, locks) != NULL) {
            held = sscanf(line, "%*d: %15s %*s %*s %*d %x:%x:%llu %llu", kind, &device_major,
                          &device_minor, &inode, &start) == 5 &&
                   strcmp(kind, "OFDLCK") == 0 && device_major == major(st->st_dev) &&
                   device_minor == minor(st->st_dev) && inode == (unsigned long long)st->st_ino &&
                   start == (unsigned long long)W32P_NAMED_HOLDER_BYTE;
        }
        fclose(locks);
        if (held)
            return 1;
    }
    return 0;
}

/* Whether a process holds the entry at the name: asked of the entry
 * itself where this user may open it (root may), else of the kernel's
 * list, since another user's entry cannot be opened to ask. -1 when it
 * cannot be told. */
static int held_by_anyone(const struct attempt* a, const struct stat* st)
{
    int fd = w32p_sys_openat(a->dir_fd, a->request->name->file,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0)
        return listed_as_held(st);
    struct stat opened;
    enum nf_holder holder = w32p_sys_fstat(fd, &opened) == 0 && opened.st_ino == st->st_ino
                                ? nf_entry_holder(fd)
                                : NF_HOLDER_UNKNOWN;
    w32p_sys_close(fd);
    return holder == NF_HOLDER_UNKNOWN ? -1 : holder != NF_NOT_HELD;
}

/* Refused with 5: what stands at the name is not an entry of ours (in the
 * machine's namespace, any user may have taken a name first). The text
 * says whose it is, whether anyone holds it and who may remove it. */
static enum attempt_outcome refuse_entry(struct attempt* a)
{
    char path[NAMED_PATH_MAX];
    entry_path(a, path);
    struct stat st;
    if (w32p_sys_fstatat(a->dir_fd, a->request->name->file, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        w32p_error_note(ERROR_ACCESS_DENIED, "%s, the entry of the name, cannot be looked at",
                        path);
    } else if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        w32p_error_note(ERROR_ACCESS_DENIED,
                        "%s is %s of user %u with %u links, not an entry of a named object; "
                        "only user %u or root can remove it",
                        path, w32p_kind_of(st.st_mode), (unsigned)st.st_uid, (unsigned)st.st_nlink,
                        (unsigned)st.st_uid);
    } else {
        int held = held_by_anyone(a, &st);
        char state[160];
        if (held > 0) {
            snprintf(state, sizeof state, "a process holds it; it goes when its holders close it");
        } else if (held == 0) {
            snprintf(state, sizeof state,
                     "nobody holds it (its process ended): user %u or root can remove it with "
                     "\"mmtool clean\"",
                     (unsigned)st.st_uid);
        } else {
            snprintf(state, sizeof state, "whether anyone holds it cannot be told");
        }
        w32p_error_note(ERROR_ACCESS_DENIED, "the name is taken by user %u, whose entry is %s; %s",
                        (unsigned)st.st_uid, path, state);
    }
    return give_up(a, ERROR_ACCESS_DENIED);
}

/* The file's absolute path, for openers that have no descriptor of it: the
 * opener's own when it is absolute (no call at all), else what the kernel
 * tells of the descriptor (a lookup through /proc, about an eighth of a
 * whole shared open). */
static DWORD path_of_file(const struct attempt* a, char path[W32P_RECORD_PATH_MAX + 1])
{
    const char* given = a->request->file_path;
    size_t given_length = strlen(given);
    if (given[0] == '/' && given_length <= W32P_RECORD_PATH_MAX) {
        memcpy(path, given, given_length + 1);
        return 0;
    }
    char proc_path[32];
    snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", a->file_fd);
    ssize_t length = w32p_sys_readlink(proc_path, path, W32P_RECORD_PATH_MAX);
    if (length < 0)
        return w32p_error_from_errno(errno);
    if (length == W32P_RECORD_PATH_MAX)
        return ERROR_FILENAME_EXCED_RANGE;
    path[length] = '\0';
    return 0;
}

/* The record of a new object as asked, its file grown to its size. */
static DWORD record_of_request(const struct attempt* a, struct w32p_record* record)
{
    const struct w32p_named_request* request = a->request;
    /* Field by field: a whole new record would clear its 4 KiB of path. */
    record->kind = W32P_RECORD_MEMORY;
    record->protect = request->protect;
    record->size = request->size;
    record->device = 0;
    record->inode = 0;
    record->path[0] = '\0';
    if (a->file_fd < 0)
        return 0;
    const struct stat* st = request->file_st;
    if ((uint64_t)st->st_size < request->size &&
        w32p_sys_ftruncate(a->file_fd, (off_t)request->size) != 0) {
        return w32p_error_from_errno(errno);
    }
    record->kind = W32P_RECORD_FILE;
    record->device = (uint64_t)st->st_dev;
    record->inode = (uint64_t)st->st_ino;
    return path_of_file(a, record->path);
}

static void hold_fill(struct attempt* a, enum w32p_record_kind kind, int entry_fd, int map_fd)
{
    struct w32p_named_hold* hold = a->hold;
    hold->space = a->request->name->space;
    hold->kind = kind;
    hold->entry_fd = entry_fd;
    hold->file_fd = kind == W32P_RECORD_FILE && !a->object->shares_file ? map_fd : -1;
    hold->spare_fd = -1;
    hold->shared_description = FALSE;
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
                    "the directory of named memory cannot hold %llu bytes more (%s)",
                    (unsigned long long)size, strerror(error));
    return ERROR_COMMITMENT_LIMIT;
}

/* The new entry's mode, memory and record, as asked. The mode is set
 * exactly, whatever the umask was when the entry was made. */
static DWORD fill_entry(struct attempt* a, int fd, const struct stat* st,
                        struct w32p_record* record)
{
    if ((st->st_mode & 07777) != NF_ENTRY_MODE && w32p_sys_fchmod(fd, NF_ENTRY_MODE) != 0)
        return w32p_error_from_errno(errno);
    DWORD code = record_of_request(a, record);
    if (code == 0 && record->kind == W32P_RECORD_MEMORY) {
        /* The record's block with the memory, in one call, when it follows
         * the memory directly; never the gap before it. */
        BOOL adjacent = w32p_record_offset(record) == record->size;
        code = reserve(fd, adjacent ? w32p_record_entry_size(record) : record->size, record->size);
    }
    return code == 0 ? w32p_record_write(fd, record) : code;
}

/* A new object, made in the empty entry whose write lock this opener has:
 * nobody joins it before it is whole, when that lock becomes a holder's
 * read lock (in one step, so nobody comes between). The memory is
 * reserved only now, by the one opener that makes the object. Whatever
 * fails removes the entry again. */
static enum attempt_outcome make_entry(struct attempt* a, int fd, const struct stat* st)
{
    struct w32p_record record;
    DWORD code = fill_entry(a, fd, st, &record);
    if (code == 0 && holder_lock(fd, F_RDLCK) != 0)
        code = w32p_error_from_errno(errno);
    if (code != 0) {
        w32p_sys_unlinkat(a->dir_fd, a->request->name->file);
        w32p_sys_close(fd);
        return give_up(a, code);
    }
    int map_fd = record.kind == W32P_RECORD_FILE ? share_request_file(a) : fd;
    hold_fill(a, record.kind, fd, map_fd);
    a->object->size = record.size;
    a->object->protect = record.protect;
    a->object->existed = FALSE;
    return ATTEMPT_DONE;
}

/* The recorded path ends in a symbolic link (the maker opened the file
 * through it): whatever it leads to is looked at without being opened
 * (O_PATH), so that no device or FIFO is ever opened, and only the
 * object's file is opened again, through its descriptor. -1 with errno
 * ELOOP for anything else. */
static int open_through_link(const struct w32p_record* record, int flags)
{
    int path_fd = w32p_sys_open(record->path, O_PATH | O_CLOEXEC, 0);
    if (path_fd < 0)
        return -1;
    struct stat st;
    int fd = -1;
    if (w32p_sys_fstat(path_fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (uint64_t)st.st_dev == record->device && (uint64_t)st.st_ino == record->inode) {
        char proc_path[32];
        snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", path_fd);
        fd = w32p_sys_open(proc_path, flags, 0);
    }
    w32p_sys_close(path_fd);
    if (fd < 0)
        errno = ELOOP;
    return fd;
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
    int flags = (protect == PAGE_READWRITE ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = w32p_sys_open(record->path, flags | O_NOFOLLOW, 0);
    if (fd < 0 && errno == ELOOP)
        fd = open_through_link(record, flags);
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
                    "the named object is a mapping of the file that was at %s, which has been "
                    "deleted or replaced since, so that its memory cannot be reached by name",
                    record->path);
    a->code = ERROR_FILE_INVALID;
    return -1;
}

/* The status of the entry open at fd, whose lock is had: DONE when it is
 * ours and still has its name; otherwise fd is closed, and AGAIN tells
 * that it was removed meanwhile (while its lock was being taken, say). */
static enum attempt_outcome locked_entry_status(struct attempt* a, int fd, struct stat* st)
{
    if (w32p_sys_fstat(fd, st) != 0) {
        w32p_sys_close(fd);
        return give_up_errno(a);
    }
    if (st->st_nlink == 0) {
        w32p_sys_close(fd);
        return ATTEMPT_AGAIN;
    }
    if (!entry_is_ours(a->request->name->space, st)) {
        w32p_sys_close(fd);
        return refuse_entry(a);
    }
    return ATTEMPT_DONE;
}

/* Refused with 5: an entry whose record this library cannot read (made by
 * another version, or damaged) is never taken for an object. */
static enum attempt_outcome refuse_record(struct attempt* a, int fd)
{
    char path[NAMED_PATH_MAX];
    entry_path(a, path);
    w32p_sys_close(fd);
    w32p_error_note(ERROR_ACCESS_DENIED,
                    "the entry %s holds no record of a named object that this library reads "
                    "(another version made it, or it is damaged)",
                    path);
    return give_up(a, ERROR_ACCESS_DENIED);
}

/* A live object, held now by this read lock as well. */
static enum attempt_outcome join_entry(struct attempt* a, int fd)
{
    struct stat st;
    struct w32p_record record;
    enum attempt_outcome outcome = locked_entry_status(a, fd, &st);
    if (outcome != ATTEMPT_DONE)
        return outcome;
    if (!w32p_record_read(fd, (uint64_t)st.st_size, &record))
        return refuse_record(a, fd);
    DWORD protect = a->request->protect == PAGE_READWRITE && record.protect == PAGE_READWRITE
                        ? PAGE_READWRITE
                        : PAGE_READONLY;
    int map_fd = fd;
    if (record.kind == W32P_RECORD_FILE && (map_fd = object_file(a, &record, protect)) < 0) {
        w32p_sys_close(fd);
        return ATTEMPT_FAILED;
    }
    hold_fill(a, record.kind, fd, map_fd);
    a->object->size = record.size;
    a->object->protect = protect;
    a->object->existed = TRUE;
    return ATTEMPT_DONE;
}

/* An entry that nobody holds (this write lock says so). An empty one is
 * being made by whoever has its lock first, which is this opener now (or
 * is what the holders of an object over a file left when they died, whose
 * record is only an attribute: no view maps the entry, and the record is
 * written anew). Anything else is what a holder that died left: it goes,
 * and the next attempt makes the object anew (views of old memory may
 * still map the old entry, so it is never made again in place). */
static enum attempt_outcome unheld_entry(struct attempt* a, int fd)
{
    struct stat st;
    enum attempt_outcome outcome = locked_entry_status(a, fd, &st);
    if (outcome != ATTEMPT_DONE)
        return outcome;
    if (st.st_size == 0 && a->request->create)
        return make_entry(a, fd, &st);
    w32p_sys_unlinkat(a->dir_fd, a->request->name->file);
    w32p_sys_close(fd);
    return a->request->create ? ATTEMPT_AGAIN : give_up(a, ERROR_FILE_NOT_FOUND);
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

/* What stood at the name could not be opened as an entry of ours. */
static enum attempt_outcome open_failed(struct attempt* a, int error)
{
    if (error == ENOENT && !a->request->create)
        return give_up(a, ERROR_FILE_NOT_FOUND);
    if (error == EACCES || error == EPERM || error == ELOOP || error == EISDIR || error == ENXIO)
        return refuse_entry(a);
    errno = error;
    return give_up_errno(a);
}

/* One open makes the entry where none is (there is no lock of the
 * namespace). The write lock is had only when nobody holds the object;
 * failing that, the read lock joins its holders, unless someone is making
 * or removing the entry right now. */
static enum attempt_outcome attempt_name(struct attempt* a)
{
    int flags = NAMED_ENTRY_FLAGS | (a->request->create ? O_CREAT : 0);
    int fd = w32p_sys_openat(a->dir_fd, a->request->name->file, flags, NF_ENTRY_MODE);
    if (fd < 0)
        return open_failed(a, errno);
    if (holder_lock(fd, F_WRLCK) == 0)
        return unheld_entry(a, fd);
    int error = errno;
    if (lock_conflict(error) && holder_lock(fd, F_RDLCK) == 0)
        return join_entry(a, fd);
    error = errno;
    if (lock_conflict(error))
        return busy_entry(a, fd);
    w32p_sys_close(fd);
    errno = error;
    return give_up_errno(a);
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
                            "the named object is being made or removed by another process that "
                            "does not finish (a stopped process?)");
        }
    }
    if (outcome != ATTEMPT_DONE) {
        w32p_free(a.hold);
        return code;
    }
    holds_add(a.hold);
    return 0;
}

/* The last holder of the object anywhere (its write lock says so) removes
 * the name, if it still leads to its entry: once no process holds an
 * object, nothing of it stays. The write lock keeps every opener out
 * meanwhile. Views of memory keep the entry's description open, and with
 * it the lock: one whose name stays gives it up explicitly. */
void w32p_named_release(struct w32p_named_hold* hold)
{
    pthread_mutex_lock(&holds_mutex);
    holds_remove(hold);
    if (hold->file_fd >= 0)
        w32p_sys_close(hold->file_fd);
    /* A description shared with another process after a fork keeps that
     * process's lock: when it goes too, the entry is one that nobody
     * holds, which the next opener or sweep removes as a dead holder's. */
    if (!hold->shared_description) {
        /* Another holder that closes at the same moment may have asked for
         * the write lock while this one still held the object: each gives
         * up its hold and asks again, and whichever asks last finds nobody. */
        BOOL last = holder_lock(hold->entry_fd, F_WRLCK) == 0 ||
                    (holder_lock(hold->entry_fd, F_UNLCK) == 0 &&
                     holder_lock(hold->entry_fd, F_WRLCK) == 0);
        BOOL removed = last && unlink_own(space_dirs[hold->space], hold->file, hold->entry_fd);
        if (!removed && hold->kind == W32P_RECORD_MEMORY)
            holder_lock(hold->entry_fd, F_UNLCK);
    }
    w32p_sys_close(hold->entry_fd);
    pthread_mutex_unlock(&holds_mutex);
    w32p_free(hold);
}
