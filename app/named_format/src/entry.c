#include "named_format/entry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "entry_removal.h"
#include "named_format/layout.h"

int nf_entry_is_owners(const struct stat* st, uid_t owner)
{
    return S_ISREG(st->st_mode) && st->st_nlink == 1 &&
           (owner == NF_ANY_OWNER || st->st_uid == owner);
}

static int same_file(const struct stat* a, const struct stat* b)
{
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

/* The inode that path_fd names, opened through its /proc path, which
 * leads to nothing else; without /proc, by its name again, and kept only
 * when it is still the same file. */
static int reopen(int path_fd, int dir_fd, const char* file, int flags)
{
    char proc_path[32];
    snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", path_fd);
    int fd = open(proc_path, flags);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    return openat(dir_fd, file, flags | O_NOFOLLOW);
}

enum nf_look nf_entry_open(int dir_fd, const char* file, int flags, struct stat* st, int* fd)
{
    int path_fd = openat(dir_fd, file, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (path_fd < 0)
        return errno == ENOENT ? NF_LOOK_GONE : NF_LOOK_FAILED;
    enum nf_look look = NF_LOOK_FAILED;
    struct stat opened;
    if (fstat(path_fd, st) != 0) {
        look = NF_LOOK_FAILED;
    } else if (!nf_entry_is_owners(st, NF_ANY_OWNER)) {
        look = NF_LOOK_NOT_ENTRY;
    } else if ((*fd = reopen(path_fd, dir_fd, file, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) <
               0) {
        look = errno == ENOENT ? NF_LOOK_GONE : NF_LOOK_SHUT;
    } else if (fstat(*fd, &opened) != 0 || !same_file(&opened, st)) {
        close(*fd);
        look = NF_LOOK_GONE;
    } else {
        look = NF_LOOK_OPEN;
    }
    int error = errno;
    close(path_fd);
    errno = error;
    return look;
}

/* Through /proc, which changes the mode of what the descriptor holds
 * without following a link that another user may have put at the name
 * since it was looked at (chmod by name would follow one). */
int nf_entry_mend_mode(int dir_fd, const char* file)
{
    int fd = openat(dir_fd, file, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat st = {0};
    int mended = 0;
    if (fstat(fd, &st) == 0 && st.st_nlink == 0) {
        mended = 1; /* removed since */
    } else if (nf_entry_is_owners(&st, geteuid())) {
        mode_t mode = st.st_mode & 07777;
        mended = mode == NF_ENTRY_MODE;
        if (!mended && (mode & ~(mode_t)NF_ENTRY_MODE) == 0) {
            char proc_path[32];
            snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
            mended = chmod(proc_path, NF_ENTRY_MODE) == 0;
        }
    }
    close(fd);
    return mended;
}

static struct flock holder_byte(short type)
{
    struct flock lock = {
        .l_type = type, .l_whence = SEEK_SET, .l_start = NF_HOLDER_BYTE, .l_len = 1};
    return lock;
}

/* Holders read-lock the byte: a write lock asked for would meet any of
 * them, and a write lock that someone has. */
enum nf_holder nf_entry_holder(int fd)
{
    struct flock probe = holder_byte(F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0)
        return NF_HOLDER_UNKNOWN;
    if (probe.l_type == F_UNLCK)
        return NF_NOT_HELD;
    return probe.l_type == F_RDLCK ? NF_HELD : NF_CHANGING;
}

static int lock_holder_byte(int fd)
{
    struct flock lock = holder_byte(F_WRLCK);
    return fcntl(fd, F_OFD_SETLK, &lock);
}

/* Removes the name when it still leads to the file open at fd. Without a
 * way to exchange two names, the name is looked at and removed in two
 * steps, between which another could be put in its place. */
static enum nf_removal unlink_if_same(int dir_fd, const char* file, const struct stat* st)
{
    struct stat now;
    if (fstatat(dir_fd, file, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(&now, st))
        return NF_GONE;
    if (unlinkat(dir_fd, file, 0) == 0)
        return NF_REMOVED;
    return errno == ENOENT ? NF_GONE : NF_FAILED;
}

#define STAND_IN_TRIES 8

/* A name beside the entries that no object has (names.h: none starts with
 * '.'), in the namespace, so that one a killed remover left goes with the
 * next sweep. */
static void aside_name(enum nf_space space, char aside[64])
{
    static unsigned counter;
    snprintf(aside, 64, "%s.removing-%ld-%u", space == NF_SPACE_GLOBAL ? NF_GLOBAL_PREFIX : "",
             (long)getpid(), __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED));
}

/* The entry at file, whose write lock fd has, taken away from its name.
 * Removing by name alone could remove another entry: its owner may have
 * removed this one by hand since it was looked at, and someone else made
 * the name anew. So a stand-in of this remover's, locked, is exchanged
 * with whatever stands at the name, in one step: the entry is removed
 * only when it is what came away, and anything else goes back as it was.
 * Meanwhile the name leads to the stand-in, which openers of its owner
 * find busy and try again; nobody but the remover (and root) may remove
 * or rename the stand-in, in its directory or a sticky one. */
static enum nf_removal take_away(enum nf_space space, int dir_fd, const char* file,
                                 const struct stat* st)
{
    char aside[64];
    int stand_in = -1;
    /* Another user may have put something at the name the stand-in would
     * take, which is easily guessed: the next one is tried. */
    for (int tries = 0; stand_in < 0 && tries < STAND_IN_TRIES; tries++) {
        aside_name(space, aside);
        stand_in = openat(dir_fd, aside, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          NF_ENTRY_MODE);
        if (stand_in < 0 && errno != EEXIST)
            return NF_FAILED;
    }
    if (stand_in < 0)
        return NF_FAILED;
    struct stat own;
    enum nf_removal removal = NF_FAILED;
    if (lock_holder_byte(stand_in) != 0 || fstat(stand_in, &own) != 0) {
        unlinkat(dir_fd, aside, 0);
    } else if (renameat2(dir_fd, aside, dir_fd, file, RENAME_EXCHANGE) != 0) {
        int error = errno;
        unlinkat(dir_fd, aside, 0);
        if (error == EINVAL)
            removal = unlink_if_same(dir_fd, file, st);
        else
            removal = error == ENOENT ? NF_GONE : NF_FAILED;
        errno = error;
    } else {
        struct stat came_away;
        int ours = fstatat(dir_fd, aside, &came_away, AT_SYMLINK_NOFOLLOW) == 0 &&
                   same_file(&came_away, st);
        if (ours) {
            removal = unlinkat(dir_fd, aside, 0) == 0 ? NF_REMOVED : NF_FAILED;
        } else {
            renameat2(dir_fd, aside, dir_fd, file, RENAME_EXCHANGE);
            removal = NF_GONE;
        }
        /* The stand-in, wherever it stands now. */
        if (unlink_if_same(dir_fd, ours ? file : aside, &own) == NF_FAILED)
            removal = NF_FAILED;
    }
    int error = errno;
    close(stand_in);
    errno = error;
    return removal;
}

/* The status is looked at once the lock is tried: a remover may have taken
 * the entry away since it was opened. */
enum nf_removal nf_entry_remove_open(enum nf_space space, int dir_fd, const char* file, int fd,
                                     uid_t owner)
{
    int locked = lock_holder_byte(fd) == 0;
    int lock_error = errno;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return NF_FAILED;
    if (st.st_nlink == 0)
        return NF_GONE;
    if (!nf_entry_is_owners(&st, owner))
        return NF_LEFT_FOREIGN;
    if (!locked) {
        errno = lock_error;
        return lock_error == EAGAIN || lock_error == EACCES ? NF_LEFT_HELD : NF_FAILED;
    }
    return take_away(space, dir_fd, file, &st);
}

enum nf_removal nf_entry_remove_if_dead(enum nf_space space, int dir_fd, const char* file,
                                        uid_t owner)
{
    struct stat st;
    int fd = -1;
    enum nf_look look = nf_entry_open(dir_fd, file, O_RDWR, &st, &fd);
    if (look == NF_LOOK_SHUT && errno == EACCES && nf_entry_mend_mode(dir_fd, file))
        look = nf_entry_open(dir_fd, file, O_RDWR, &st, &fd);
    switch (look) {
    case NF_LOOK_OPEN:
        break;
    case NF_LOOK_GONE:
        return NF_GONE;
    case NF_LOOK_NOT_ENTRY:
    case NF_LOOK_SHUT:
        return NF_LEFT_FOREIGN;
    case NF_LOOK_FAILED:
        return NF_FAILED;
    }
    enum nf_removal removal = nf_entry_remove_open(space, dir_fd, file, fd, owner);
    int error = errno;
    close(fd);
    errno = error;
    return removal;
}
