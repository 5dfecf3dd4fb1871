#include "named_refusals.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

#include "last_error.h"
#include "named_format/entry.h"
#include "named_format/space.h"
#include "namespace_dirs.h"
#include "sys_calls.h"

#define NAMED_PATH_MAX 512

/* The entry's path, for texts alone: what the directory's descriptor
 * leads to now. */
static void entry_path(const struct w32p_attempt* a, char path[NAMED_PATH_MAX])
{
    char proc_path[32];
    snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", a->dir_fd);
    ssize_t length = w32p_sys_readlink(proc_path, path, NAMED_PATH_MAX - NF_FILE_NAME_MAX - 2);
    if (length < 0)
        length = 0;
    snprintf(path + length, NAMED_PATH_MAX - (size_t)length, "/%s", a->request->name->file);
}

/* Whether the kernel's list of locks, which anyone may read, has a lock on
 * the holder byte of the file of that status. The list is read in pieces,
 * and locks taken or given meanwhile can make it skip one: a holder is
 * looked for in three readings before it is taken to be missing. Each
 * reading takes about 5 ms for every 1,000 locks on the machine, which
 * anyone can hold by the thousand: past a quarter of a second in all the
 * answer is that it cannot be told, for a text that is not worth a longer
 * wait. -1 then. */
#define LOCKS_READING_BOUND_NS 250000000LL
#define LOCKS_LINES_BETWEEN_CLOCKS 256

static long long monotonic_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static int listed_as_held(const struct stat* st)
{
    long long deadline = monotonic_ns() + LOCKS_READING_BOUND_NS;
    for (int reading = 0; reading < 3; reading++) {
        FILE* locks = fopen("/proc/locks", "re");
        if (locks == NULL)
            return -1;
        setvbuf(locks, NULL, _IOFBF, 1 << 16);
        char line[256], kind[16];
        unsigned device_major, device_minor;
        unsigned long long inode, start;
        int held = 0;
        for (unsigned lines = 1; !held && fgets(line, sizeof line, locks) != NULL; lines++) {
            if (lines % LOCKS_LINES_BETWEEN_CLOCKS == 0 && monotonic_ns() > deadline) {
                fclose(locks);
                return -1;
            }
            held = sscanf(line, "%*d: %15s %*s %*s %*d %x:%x:%llu %llu", kind, &device_major,
                          &device_minor, &inode, &start) == 5 &&
                   strcmp(kind, "OFDLCK") == 0 && device_major == major(st->st_dev) &&
                   device_minor == minor(st->st_dev) && inode == (unsigned long long)st->st_ino &&
                   start == (unsigned long long)NF_HOLDER_BYTE;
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
static int held_by_anyone(const struct w32p_attempt* a, const struct stat* st)
{
    struct stat opened;
    int fd;
    enum nf_look look = nf_entry_open(a->dir_fd, a->request->name->file, O_RDONLY, &opened, &fd);
    if (look == NF_LOOK_SHUT)
        return listed_as_held(st);
    if (look != NF_LOOK_OPEN)
        return -1;
    enum nf_holder holder = opened.st_ino == st->st_ino ? nf_entry_holder(fd) : NF_HOLDER_UNKNOWN;
    w32p_sys_close(fd);
    return holder == NF_HOLDER_UNKNOWN ? -1 : holder != NF_NOT_HELD;
}

enum w32p_attempt_outcome w32p_refuse_entry(struct w32p_attempt* a)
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
                        path, nf_kind_of(st.st_mode), (unsigned)st.st_uid, (unsigned)st.st_nlink,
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
    return w32p_attempt_give_up(a, ERROR_ACCESS_DENIED);
}

enum w32p_attempt_outcome w32p_refuse_record(struct w32p_attempt* a, int fd)
{
    char path[NAMED_PATH_MAX];
    entry_path(a, path);
    w32p_sys_close(fd);
    w32p_error_note(ERROR_ACCESS_DENIED,
                    "the entry %s holds no record of a named object that this library reads "
                    "(another version made it, or it is damaged)",
                    path);
    return w32p_attempt_give_up(a, ERROR_ACCESS_DENIED);
}
