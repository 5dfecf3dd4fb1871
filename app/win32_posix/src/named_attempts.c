#include "named_attempt.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <time.h>

#include "last_error.h"
#include "memory.h"
#include "named_format/entry.h"
#include "named_format/layout.h"
#include "named_making.h"
#include "named_object_files.h"
#include "named_refusals.h"
#include "named_spaces.h"
#include "sys_calls.h"

/* Tries at a name whose entry another holder is making or removing at that
 * moment, which takes a few system calls: the first ones yield, the rest
 * wait a millisecond each: about a second in all, for a holder preempted
 * on a loaded machine. A maker that reserves much memory, or grows a large
 * file, takes longer, and the blocks grow meanwhile: the wait goes on for
 * another second while they do, so that only a maker that has stopped
 * gives a failure, never a hang. */
#define NAMED_ATTEMPTS 1020
#define NAMED_YIELDING_ATTEMPTS 20

/* Opened at once, without a look first (a look and a second open, on every open): in
 * the user's own directory only the user puts anything, and in the shm
 * dir nobody but root can make a device; a FIFO or a terminal opened so
 * does nothing, and what is no entry of ours is refused by its status. */
#define NAMED_ENTRY_FLAGS (O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)

enum w32p_attempt_outcome w32p_attempt_give_up(struct w32p_attempt* a, DWORD code)
{
    a->code = code;
    return W32P_ATTEMPT_FAILED;
}

enum w32p_attempt_outcome w32p_attempt_give_up_errno(struct w32p_attempt* a)
{
    return w32p_attempt_give_up(a, w32p_error_from_errno(errno));
}

void w32p_attempt_hold(struct w32p_attempt* a, enum nf_record_kind kind, int entry_fd, int map_fd)
{
    struct w32p_named_hold* hold = a->hold;
    hold->space = a->request->name->space;
    hold->kind = kind;
    hold->entry_fd = entry_fd;
    hold->file_fd = kind == NF_RECORD_FILE && !a->object->shares_file ? map_fd : -1;
    hold->spare_fd = -1;
    hold->shared_description = FALSE;
    strcpy(hold->file, a->request->name->file);
    a->object->hold = hold;
    a->object->fd = map_fd;
}

int w32p_attempt_share_request_file(struct w32p_attempt* a)
{
    a->object->shares_file = TRUE;
    return a->file_fd;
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

/* The status of the entry open at fd, whose lock is had: DONE when it is
 * ours and still has its name; otherwise fd is closed, and AGAIN tells
 * that it was removed meanwhile (while its lock was being taken, say). */
static enum w32p_attempt_outcome locked_entry_status(struct w32p_attempt* a, int fd,
                                                     struct stat* st)
{
    if (w32p_sys_fstat(fd, st) != 0) {
        w32p_sys_close(fd);
        return w32p_attempt_give_up_errno(a);
    }
    if (st->st_nlink == 0) {
        w32p_sys_close(fd);
        return W32P_ATTEMPT_AGAIN;
    }
    if (!w32p_named_space_has_own(a->request->name->space, st)) {
        w32p_sys_close(fd);
        return w32p_refuse_entry(a);
    }
    return W32P_ATTEMPT_DONE;
}

/* What grows while a maker works: the entry's memory as it is reserved,
 * or the file of an object over one as it is grown to the size asked
 * (seen through this opener's file, when it asks for an object over one). */
static uint64_t busy_progress(const struct w32p_attempt* a, const struct stat* entry)
{
    uint64_t progress = (uint64_t)entry->st_blocks + (uint64_t)entry->st_size;
    struct stat file;
    if (a->file_fd >= 0 && w32p_sys_fstat(a->file_fd, &file) == 0)
        progress += (uint64_t)file.st_blocks + (uint64_t)file.st_size;
    return progress;
}

/* An entry of status st that someone is making or removing at this
 * moment, which takes them a few calls: it is tried again. */
static enum w32p_attempt_outcome busy_entry_of_status(struct w32p_attempt* a, int fd,
                                                      const struct stat* st)
{
    w32p_sys_close(fd);
    uint64_t progress = busy_progress(a, st);
    a->busy_changed |= a->busy_seen &&
                       (st->st_ino != a->busy_inode || progress != a->busy_progress);
    a->busy_seen = TRUE;
    a->busy_inode = st->st_ino;
    a->busy_progress = progress;
    return W32P_ATTEMPT_AGAIN;
}

/* The same, one that is not ours refused at once: whoever locked it could
 * keep it locked for ever. */
static enum w32p_attempt_outcome busy_entry(struct w32p_attempt* a, int fd)
{
    struct stat st;
    enum w32p_attempt_outcome outcome = locked_entry_status(a, fd, &st);
    return outcome == W32P_ATTEMPT_DONE ? busy_entry_of_status(a, fd, &st) : outcome;
}

/* A live object of status st, held now by this read lock as well; or one
 * still without a record, which its maker is about to write. */
static enum w32p_attempt_outcome join_entry_of_status(struct w32p_attempt* a, int fd,
                                                      const struct stat* st)
{
    unsigned char bytes[NF_RECORD_SIZE_MAX + 1];
    struct nf_record record;
    if (!w32p_record_read(fd, (uint64_t)st->st_size, bytes, &record)) {
        if (w32p_record_absent(fd, (uint64_t)st->st_size))
            return busy_entry_of_status(a, fd, st);
        return w32p_refuse_record(a, fd);
    }
    DWORD protect = a->request->protect == PAGE_READWRITE && record.protect == NF_RECORD_READWRITE
                        ? PAGE_READWRITE
                        : PAGE_READONLY;
    int map_fd = fd;
    if (record.kind == NF_RECORD_FILE &&
        (map_fd = w32p_named_object_file(a, &record, protect)) < 0) {
        w32p_sys_close(fd);
        return W32P_ATTEMPT_FAILED;
    }
    w32p_attempt_hold(a, record.kind, fd, map_fd);
    a->object->size = record.size;
    a->object->protect = protect;
    a->object->existed = TRUE;
    return W32P_ATTEMPT_DONE;
}

/* The same, its status read first. */
static enum w32p_attempt_outcome join_entry(struct w32p_attempt* a, int fd)
{
    struct stat st;
    enum w32p_attempt_outcome outcome = locked_entry_status(a, fd, &st);
    return outcome == W32P_ATTEMPT_DONE ? join_entry_of_status(a, fd, &st) : outcome;
}

/* An entry that nobody holds (this write lock says so). An empty one is
 * being made by whoever has its lock first, which is this opener now (or
 * is what the holders of an object over a file left when they died, whose
 * record is only an attribute: no view maps the entry, and the record is
 * written anew). Anything else is what a holder that died left: it goes,
 * and the next attempt makes the object anew (views of old memory may
 * still map the old entry, so it is never made again in place). */
static enum w32p_attempt_outcome unheld_entry(struct w32p_attempt* a, int fd)
{
    struct stat st;
    enum w32p_attempt_outcome outcome = locked_entry_status(a, fd, &st);
    if (outcome != W32P_ATTEMPT_DONE)
        return outcome;
    if (st.st_size == 0 && a->request->create)
        return w32p_make_entry(a, fd, &st);
    w32p_sys_unlinkat(a->dir_fd, a->request->name->file);
    w32p_sys_close(fd);
    return a->request->create ? W32P_ATTEMPT_AGAIN : w32p_attempt_give_up(a, ERROR_FILE_NOT_FOUND);
}

/* Given up with the code of errno, once fd is closed. */
static enum w32p_attempt_outcome give_up_closing(struct w32p_attempt* a, int fd)
{
    int error = errno;
    w32p_sys_close(fd);
    errno = error;
    return w32p_attempt_give_up_errno(a);
}

/* Whether the object is made by its record alone (named_making.h): one over
 * a file, in a namespace whose entries keep attributes, with no file to
 * grow first (a joiner could otherwise map the file before it has grown:
 * that is done under the write lock). */
static BOOL made_by_record(const struct w32p_attempt* a)
{
    const struct w32p_named_request* request = a->request;
    return request->create && a->file_fd >= 0 && !a->write_first &&
           request->size <= (uint64_t)request->file_st->st_size &&
           w32p_named_space_keeps_attributes(request->name->space);
}

/* An entry whose read lock this opener has, as other openers may have it
 * at the same moment. An empty one is made by whichever of them writes
 * its record first. Else, whether anyone else holds the entry tells a
 * live object from what a dead holder left. */
static enum w32p_attempt_outcome read_locked_entry(struct w32p_attempt* a, int fd)
{
    struct stat st;
    enum w32p_attempt_outcome outcome = locked_entry_status(a, fd, &st);
    if (outcome != W32P_ATTEMPT_DONE)
        return outcome;
    if (st.st_size == 0) {
        switch (w32p_claim_entry(a, fd, &st)) {
        case W32P_CLAIM_MADE:
            return W32P_ATTEMPT_DONE;
        case W32P_CLAIM_FAILED:
            return W32P_ATTEMPT_FAILED;
        case W32P_CLAIM_UNKEPT:
            a->write_first = TRUE;
            w32p_sys_close(fd);
            return W32P_ATTEMPT_AGAIN;
        case W32P_CLAIM_TAKEN:
            break;
        }
    }
    if (w32p_holder_lock(fd, F_WRLCK) == 0)
        return unheld_entry(a, fd);
    if (!w32p_holder_lock_conflict(errno))
        return give_up_closing(a, fd);
    return join_entry_of_status(a, fd, &st);
}

/* What stood at the name could not be opened as an entry of ours. */
static enum w32p_attempt_outcome open_failed(struct w32p_attempt* a, int error)
{
    if (error == ENOENT && !a->request->create)
        return w32p_attempt_give_up(a, ERROR_FILE_NOT_FOUND);
    /* An entry of ours that its maker's umask left closed to us: being
     * made still (its maker has the write lock) or left by a killed maker
     * (nobody has), which the next attempt tells apart. */
    if (error == EACCES && nf_entry_mend_mode(a->dir_fd, a->request->name->file))
        return W32P_ATTEMPT_AGAIN;
    if (error == EACCES || error == EPERM || error == ELOOP || error == EISDIR || error == ENXIO)
        return w32p_refuse_entry(a);
    errno = error;
    return w32p_attempt_give_up_errno(a);
}

/* One open makes the entry where none is (there is no lock of the
 * namespace). The write lock is had only when nobody holds the object;
 * failing that, the read lock joins its holders, unless someone is making
 * or removing the entry right now. An object made by its record alone
 * takes the read lock first, which only a maker or remover refuses. */
static enum w32p_attempt_outcome attempt_name(struct w32p_attempt* a)
{
    int flags = NAMED_ENTRY_FLAGS | (a->request->create ? O_CREAT : 0);
    int fd = w32p_sys_openat(a->dir_fd, a->request->name->file, flags, NF_ENTRY_MODE);
    if (fd < 0)
        return open_failed(a, errno);
    if (made_by_record(a)) {
        if (w32p_holder_lock(fd, F_RDLCK) == 0)
            return read_locked_entry(a, fd);
    } else {
        if (w32p_holder_lock(fd, F_WRLCK) == 0)
            return unheld_entry(a, fd);
        if (w32p_holder_lock_conflict(errno) && w32p_holder_lock(fd, F_RDLCK) == 0)
            return join_entry(a, fd);
    }
    return w32p_holder_lock_conflict(errno) ? busy_entry(a, fd) : give_up_closing(a, fd);
}

/* Rounds of attempts, one more while the busy entry changed in the last:
 * its maker is still at work. */
static enum w32p_attempt_outcome attempt_rounds(struct w32p_attempt* a)
{
    enum w32p_attempt_outcome outcome = W32P_ATTEMPT_AGAIN;
    do {
        a->busy_changed = FALSE;
        for (int attempt = 0; attempt < NAMED_ATTEMPTS; attempt++) {
            outcome = attempt_name(a);
            if (outcome != W32P_ATTEMPT_AGAIN)
                return outcome;
            pause_before(attempt);
        }
    } while (a->busy_changed);
    return outcome;
}

DWORD w32p_named_open(const struct w32p_named_request* request, struct w32p_named_object* object)
{
    struct w32p_attempt a = {
        .request = request, .dir_fd = -1, .file_fd = request->file_fd, .object = object};
    object->shares_file = FALSE;
    a.hold = w32p_alloc(sizeof *a.hold);
    DWORD code = a.hold == NULL ? ERROR_NOT_ENOUGH_MEMORY
                                : w32p_named_space_open(request->name->space, &a.dir_fd);
    enum w32p_attempt_outcome outcome = W32P_ATTEMPT_FAILED;
    if (code == 0) {
        outcome = attempt_rounds(&a);
        code = a.code;
        if (outcome == W32P_ATTEMPT_AGAIN) {
            code = ERROR_SHARING_VIOLATION;
            w32p_error_note(code,
                            "the named object is being made or removed by another process that "
                            "has stopped, with no progress for a second (a stopped or hung "
                            "process)");
        }
    }
    if (outcome != W32P_ATTEMPT_DONE) {
        w32p_free(a.hold);
        return code;
    }
    w32p_holds_add(a.hold);
    return 0;
}
