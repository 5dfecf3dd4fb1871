#include "named_format/entry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "named_format/layout.h"

int nf_entry_is_owners(const struct stat* st, uid_t owner)
{
    return S_ISREG(st->st_mode) && st->st_nlink == 1 &&
           (owner == NF_ANY_OWNER || st->st_uid == owner);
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

static enum nf_removal opening_failed(int error)
{
    if (error == ENOENT)
        return NF_GONE;
    return error == EACCES || error == EPERM || error == ELOOP || error == EISDIR ? NF_LEFT_FOREIGN
                                                                                  : NF_FAILED;
}

/* The status is looked at once the lock is tried: a remover may have taken
 * the entry away since it was opened, and another file may be at its name
 * by now, which must stay. */
static enum nf_removal remove_locked(int dir_fd, const char* file, int fd, uid_t owner)
{
    struct flock lock = holder_byte(F_WRLCK);
    int locked = fcntl(fd, F_OFD_SETLK, &lock) == 0;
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
    if (unlinkat(dir_fd, file, 0) == 0)
        return NF_REMOVED;
    return errno == ENOENT ? NF_GONE : NF_FAILED;
}

enum nf_removal nf_entry_remove_if_dead(int dir_fd, const char* file, uid_t owner)
{
    int fd = openat(dir_fd, file, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && nf_entry_mend_mode(dir_fd, file))
        fd = openat(dir_fd, file, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return opening_failed(errno);
    enum nf_removal removal = remove_locked(dir_fd, file, fd, owner);
    int error = errno;
    close(fd);
    errno = error;
    return removal;
}
