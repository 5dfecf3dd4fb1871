#include "share_claims.h"

#include <errno.h>
#include <sys/file.h>
#include <time.h>

#include "last_error.h"
#include "sys_calls.h"

/* In this order the markers of every opening with read access are next to
 * each other, so that it takes them in one call. */
#define MARK_HAS_WRITE 0x1u
#define MARK_HAS_READ 0x2u
#define MARK_DENIES_WRITE 0x4u
#define MARK_DENIES_READ 0x8u
#define MARK_ALL 0xfu
#define MARK_COUNT 4
#define GATE_OFFSET (W32P_SHARE_GATE_BYTE - W32P_SHARE_MARKER_BASE)

/* The gate is held only for a look and an unlock; a holder that keeps it
 * longer (a stopped process) costs at most about 2.5 ms. */
#define SHARE_GATE_TRIES 8
#define SHARE_GATE_FIRST_PAUSE_NS 10000L

/* What conflicts with each marker: swap "has" with "denies". */
static unsigned opposite_marks(unsigned marks)
{
    unsigned opposite = 0;
    if (marks & MARK_HAS_READ)
        opposite |= MARK_DENIES_READ;
    if (marks & MARK_DENIES_READ)
        opposite |= MARK_HAS_READ;
    if (marks & MARK_HAS_WRITE)
        opposite |= MARK_DENIES_WRITE;
    if (marks & MARK_DENIES_WRITE)
        opposite |= MARK_HAS_WRITE;
    return opposite;
}

/* The next run of set bits at or after *first: its start and length, or 0.
 * A run ends within the markers, since marks has no bit above them. */
static int next_run(unsigned marks, int* first, int* length)
{
    unsigned rest = marks >> *first;
    if (rest == 0)
        return 0;
    *first += __builtin_ctz(rest);
    *length = __builtin_ctz(~(marks >> *first));
    return 1;
}

static void marker_range(struct flock* lock, short type, int first, int length)
{
    lock->l_type = type;
    lock->l_whence = SEEK_SET;
    lock->l_start = W32P_SHARE_MARKER_BASE + first;
    lock->l_len = length;
    lock->l_pid = 0;
}

/* A foreign whole-file lock refuses our read locks with EAGAIN: the file is
 * then as good as held without sharing. */
static DWORD lock_range(int fd, short type, int first, int length)
{
    struct flock lock;
    marker_range(&lock, type, first, length);
    if (w32p_sys_lock(fd, F_OFD_SETLK, &lock) == 0)
        return 0;
    return errno == EAGAIN ? ERROR_SHARING_VIOLATION : w32p_error_from_errno(errno);
}

static DWORD take_marks(int fd, unsigned marks)
{
    int length;
    for (int first = 0; next_run(marks, &first, &length); first += length) {
        DWORD code = lock_range(fd, F_RDLCK, first, length);
        if (code != 0)
            return code;
    }
    return 0;
}

/* F_OFD_GETLK leaves out fd's own locks and sees those of every other
 * description, in this process too. */
static DWORD look_for_others_at(int fd, int first, int length)
{
    struct flock lock;
    marker_range(&lock, F_WRLCK, first, length);
    if (w32p_sys_lock(fd, F_OFD_GETLK, &lock) != 0)
        return w32p_error_from_errno(errno);
    return lock.l_type != F_UNLCK ? ERROR_SHARING_VIOLATION : 0;
}

static DWORD look_for_others(int fd, unsigned marks)
{
    int length;
    for (int first = 0; next_run(marks, &first, &length); first += length) {
        DWORD code = look_for_others_at(fd, first, length);
        if (code != 0)
            return code;
    }
    return 0;
}

/* Two racers that step in together would meet again after equal pauses;
 * the clock's low bits part them. */
static void gate_pause(long pause_ns)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    struct timespec pause = {0, pause_ns + now.tv_nsec % pause_ns};
    nanosleep(&pause, NULL);
}

/* The gate admits one opener of the file at a time. A writer takes its
 * byte with a write lock, which the kernel gives to one taker alone; a
 * reader, whose description cannot take one, locks the byte for reading
 * and then looks for anyone else there, so that of two takers at least one
 * sees the other and steps back. Of two openers in conflict that share
 * something, one is a writer, but for a reader that shares only writing
 * against another reader. Nobody waits on whoever holds the gate: a few short
 * pauses keep "exactly one of two racers wins" in practice, and a gate
 * still held reads as a sharing violation. */
static DWORD take_gate(int fd, BOOL writes)
{
    long pause_ns = SHARE_GATE_FIRST_PAUSE_NS;
    for (int tries = 1;; tries++) {
        DWORD code = lock_range(fd, writes ? F_WRLCK : F_RDLCK, GATE_OFFSET, 1);
        if (code == 0 && !writes)
            code = look_for_others_at(fd, GATE_OFFSET, 1);
        if (code != ERROR_SHARING_VIOLATION)
            return code;
        lock_range(fd, F_UNLCK, GATE_OFFSET, 1);
        if (tries == SHARE_GATE_TRIES)
            return ERROR_SHARING_VIOLATION;
        gate_pause(pause_ns);
        pause_ns *= 2;
    }
}

/* Markers and gate, for an opener that shares something. Own claims first,
 * then the look at the others: of two conflicting openers racing, at least
 * one sees the other. Only an opener that saw a conflict goes through the
 * gate to look again; one that still sees it gives its claims up before
 * leaving the gate, so that of two racers exactly one wins. */
static DWORD claim_shared(int fd, BOOL writes, unsigned marks)
{
    DWORD code = take_marks(fd, marks);
    if (code != 0)
        return code;
    /* With no other opener, the common case, one look suffices: at every
     * marker, for any other description at all. */
    code = look_for_others(fd, MARK_ALL);
    if (code != ERROR_SHARING_VIOLATION)
        return code;
    code = look_for_others(fd, opposite_marks(marks));
    if (code != ERROR_SHARING_VIOLATION)
        return code;
    code = take_gate(fd, writes);
    if (code != 0)
        return code;
    code = look_for_others(fd, opposite_marks(marks));
    if (code != 0)
        lock_range(fd, F_UNLCK, 0, MARK_COUNT);
    lock_range(fd, F_UNLCK, GATE_OFFSET, 1);
    return code;
}

void w32p_share_release(int fd)
{
    w32p_sys_flock(fd, LOCK_UN);
    lock_range(fd, F_UNLCK, 0, MARK_COUNT);
}

DWORD w32p_share_claim(int fd, BOOL reads, BOOL writes, DWORD share)
{
    /* An opener without data access neither claims nor is checked. */
    if (!reads && !writes)
        return 0;
    /* One that shares nothing conflicts with every other opener with data
     * access, and each of those holds a shared flock: one exclusive flock
     * both claims the file and looks for them, and of two racers the
     * kernel lets exactly one have it. */
    BOOL alone = !(share & (FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (w32p_sys_flock(fd, (alone ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : w32p_error_from_errno(errno);
    if (alone)
        return 0;
    unsigned marks = (reads ? MARK_HAS_READ : 0) | (writes ? MARK_HAS_WRITE : 0) |
                     (share & FILE_SHARE_READ ? 0 : MARK_DENIES_READ) |
                     (share & FILE_SHARE_WRITE ? 0 : MARK_DENIES_WRITE);
    return claim_shared(fd, writes, marks);
}
