#include "named_format/space.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "named_format/layout.h"

#define SPACE_PATH_MAX 512

#define SPACE_REMOVE_IT "remove it, or set " NF_SHM_DIR_SETTING " to another directory"

static int libc_openat(int dir_fd, const char* name, int flags, mode_t mode)
{
    return openat(dir_fd, name, flags, mode);
}

const struct nf_calls nf_libc_calls = {libc_openat, close, fstat, mkdirat, chmod};

const char* nf_shm_dir(void)
{
    const char* setting = secure_getenv(NF_SHM_DIR_SETTING);
    return setting != NULL && setting[0] != '\0' ? setting : NF_SHM_DIR_DEFAULT;
}

const char* nf_kind_of(mode_t mode)
{
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISREG(mode))
        return "a file";
    if (S_ISFIFO(mode))
        return "a FIFO";
    return "a special file";
}

/* One walk into the namespace: its calls, the path so far (for texts
 * alone: every directory is opened relative to the one before, so a text
 * cut short changes nothing else) and what went wrong. */
struct walk {
    const struct nf_calls* calls;
    char path[SPACE_PATH_MAX];
    struct nf_space_result* result;
};

static int say(struct walk* w, enum nf_space_status status, int error, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(w->result->text, sizeof w->result->text, format, args);
    va_end(args);
    snprintf(w->result->path, sizeof w->result->path, "%s", w->path);
    w->result->status = status;
    w->result->error = error;
    return -1;
}

static int fail(struct walk* w, int error)
{
    return say(w, NF_SPACE_FAILED, error, "the directory of named objects %s cannot be used: %s",
               w->path, strerror(error));
}

static int refuse(struct walk* w, const struct stat* st, const char* why, const char* remedy)
{
    return say(w, NF_SPACE_REFUSED, EACCES, "%s is %s of user %u, mode %04o, %s (user %u); %s",
               w->path, nf_kind_of(st->st_mode), (unsigned)st->st_uid,
               (unsigned)(st->st_mode & 07777), why, (unsigned)geteuid(), remedy);
}

static void walk_into(struct walk* w, const char* name)
{
    size_t length = strlen(w->path);
    if (length >= SPACE_PATH_MAX - 1)
        return;
    snprintf(w->path + length, SPACE_PATH_MAX - length, "%s%s",
             length > 0 && w->path[length - 1] == '/' ? "" : "/", name);
}

/* Why a directory cannot hold ours, or NULL when it can: anyone but root
 * and this user who may remove or rename what is in it could move our
 * directories or entries away, or put a link in their place, so that a
 * process of ours makes a second object of a name that another holds. Its
 * owner always may; anyone may where others may write and the sticky bit
 * is off. */
static const char* not_ours(const struct stat* st)
{
    return st->st_uid != 0 && st->st_uid != geteuid() ? "neither root's nor this user's" : NULL;
}

static const char* unsafe_to_share(const struct stat* st)
{
    if (not_ours(st) != NULL)
        return not_ours(st);
    if ((st->st_mode & 022) != 0 && (st->st_mode & S_ISVTX) == 0)
        return "writable by others without the sticky bit";
    return NULL;
}

/* What stands at name, never followed: a descriptor that names it without
 * opening it (which needs no permission on it, so that a directory of ours
 * at mode 0000 can be looked at too), or -1. */
static int look_at(struct walk* w, int at_fd, const char* name, struct stat* st)
{
    int fd = w->calls->openat(at_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        int error = errno;
        fail(w, error);
        if (error == ENOENT)
            w->result->status = NF_SPACE_ABSENT;
        return -1;
    }
    if (w->calls->fstat(fd, st) == 0)
        return fd;
    fail(w, errno);
    w->calls->close(fd);
    return -1;
}

/* The same, for a directory alone. */
static int look_at_directory(struct walk* w, int at_fd, const char* name, struct stat* st,
                             const char* remedy)
{
    int fd = look_at(w, at_fd, name, st);
    if (fd < 0 || S_ISDIR(st->st_mode))
        return fd;
    refuse(w, st, "not a directory", remedy);
    w->calls->close(fd);
    return -1;
}

/* Links followed on the way to the shm dir at most, as the kernel's own
 * lookup allows. */
#define SPACE_LINKS_MAX 40

/* The rest of the way after a link at link_fd: what it leads to, then
 * what came after it. */
static int follow(struct walk* w, int link_fd, char rest[SPACE_PATH_MAX], const char* after)
{
    char target[SPACE_PATH_MAX];
    ssize_t length = readlinkat(link_fd, "", target, sizeof target);
    if (length < 0 || (size_t)length >= sizeof target) {
        fail(w, length < 0 ? errno : ENAMETOOLONG);
        return -1;
    }
    target[length] = '\0';
    char joined[2 * SPACE_PATH_MAX + 1];
    int joined_length = snprintf(joined, sizeof joined, "%s/%s", target, after);
    if (joined_length < 0 || (size_t)joined_length >= SPACE_PATH_MAX) {
        fail(w, ENAMETOOLONG);
        return -1;
    }
    memcpy(rest, joined, (size_t)joined_length + 1);
    return 0;
}

/* The shm dir, from "/" on: no directory on its way may be one that
 * another user could rename away and put a link or a directory of theirs
 * in its place, since the namespace would then be theirs. A link on the
 * way is followed only when it is root's or this user's, in a directory
 * that passed: nobody else can then change where it leads. A relative
 * path would name another directory in each working directory, where the
 * second opener of a held name would make fresh memory of it. */
static int open_shm_dir(struct walk* w, const char* shm_dir)
{
    if (shm_dir[0] != '/') {
        snprintf(w->path, sizeof w->path, "%s", shm_dir);
        return say(w, NF_SPACE_RELATIVE, EINVAL,
                   NF_SHM_DIR_SETTING " is \"%s\", a relative path, which names another "
                                      "directory in each working directory, so that processes "
                                      "would not find each other's named objects; set it to an "
                                      "absolute path",
                   shm_dir);
    }
    const char* remedy = "whoever else may change it could move the directories of named "
                         "objects away; set " NF_SHM_DIR_SETTING " to a path whose every "
                         "directory is root's or this user's, sticky if others may write it, "
                         "as those of /dev/shm are";
    char rest[SPACE_PATH_MAX];
    if (snprintf(rest, sizeof rest, "%s", shm_dir) >= (int)sizeof rest)
        return fail(w, ENAMETOOLONG);
    int links = 0;
    struct stat st;
    int fd = -1;
    int from_root = 1;
    for (const char* at = rest; fd >= 0 || from_root;) {
        if (from_root) {
            from_root = 0;
            if (fd >= 0)
                w->calls->close(fd);
            snprintf(w->path, sizeof w->path, "/");
            if ((fd = look_at_directory(w, AT_FDCWD, "/", &st, remedy)) < 0)
                return -1;
        }
        const char* unsafe = unsafe_to_share(&st);
        if (unsafe != NULL) {
            refuse(w, &st, unsafe, remedy);
            break;
        }
        while (*at == '/')
            at++;
        if (*at == '\0') {
            int dir_fd = w->calls->openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
            if (dir_fd < 0)
                fail(w, errno);
            w->calls->close(fd);
            return dir_fd;
        }
        size_t length = strcspn(at, "/");
        char name[256];
        if (length >= sizeof name) {
            fail(w, ENAMETOOLONG);
            break;
        }
        memcpy(name, at, length);
        name[length] = '\0';
        at += length;
        walk_into(w, name);
        struct stat seen;
        int next = look_at(w, fd, name, &seen);
        if (next < 0)
            break;
        if (S_ISDIR(seen.st_mode)) {
            w->calls->close(fd);
            fd = next;
            st = seen;
            continue;
        }
        const char* why = !S_ISLNK(seen.st_mode)      ? "not a directory"
                          : not_ours(&seen) != NULL   ? not_ours(&seen)
                          : ++links > SPACE_LINKS_MAX ? "one link too many"
                                                      : NULL;
        if (why != NULL || follow(w, next, rest, at) != 0) {
            if (why != NULL)
                refuse(w, &seen, why, remedy);
            w->calls->close(next);
            break;
        }
        w->calls->close(next);
        at = rest;
        from_root = rest[0] == '/';
        /* A relative link goes on from the directory it stands in. */
        char* last = strrchr(w->path, '/');
        if (last != NULL)
            last[last == w->path ? 1 : 0] = '\0';
    }
    if (fd >= 0)
        w->calls->close(fd);
    return -1;
}

/* The directory that path_fd names, given mode first when it has another
 * (whatever the umask made of it, or an older build left), then opened.
 * fchmod needs it open, which a directory at mode 0000 does not allow its
 * owner: its path under /proc reaches the very directory that was looked
 * at, without looking its name up again. */
static int open_with_mode(struct walk* w, int path_fd, const struct stat* st, mode_t mode)
{
    if ((st->st_mode & 07777) != mode) {
        char proc_path[32];
        snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", path_fd);
        if (w->calls->chmod(proc_path, mode) != 0) {
            return say(w, NF_SPACE_REFUSED, errno,
                       "the directory of named objects %s has mode %04o, and it could not be "
                       "given mode %04o (%s); run chmod %04o %s",
                       w->path, (unsigned)(st->st_mode & 07777), (unsigned)mode, strerror(errno),
                       (unsigned)mode, w->path);
        }
    }
    int fd = w->calls->openat(path_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        fail(w, errno);
    return fd;
}

/* Ours alone: exactly 0700, whatever mode it was made or found with;
 * anything else there is refused. */
static int open_private(struct walk* w, int at_fd, const char* name, int make)
{
    walk_into(w, name);
    if (make && w->calls->mkdirat(at_fd, name, NF_PRIVATE_DIR_MODE) != 0 && errno != EEXIST)
        return fail(w, errno);
    struct stat st;
    int path_fd = look_at_directory(w, at_fd, name, &st, SPACE_REMOVE_IT);
    if (path_fd < 0)
        return -1;
    int fd = -1;
    if (st.st_uid != geteuid())
        refuse(w, &st, "not this user's", SPACE_REMOVE_IT);
    else
        fd = open_with_mode(w, path_fd, &st, NF_PRIVATE_DIR_MODE);
    w->calls->close(path_fd);
    return fd;
}

int nf_space_open(const char* shm_dir, enum nf_space space, int make, const struct nf_calls* calls,
                  struct nf_space_result* result)
{
    struct walk w = {calls, "", result};
    result->status = NF_SPACE_OPEN;
    result->error = 0;
    result->text[0] = '\0';
    int shm_dir_fd = open_shm_dir(&w, shm_dir);
    if (shm_dir_fd < 0 || space == NF_SPACE_GLOBAL)
        return shm_dir_fd;
    char user_dir[NF_USER_DIR_SIZE];
    nf_user_dir((unsigned)geteuid(), user_dir);
    int user_dir_fd = open_private(&w, shm_dir_fd, user_dir, make);
    calls->close(shm_dir_fd);
    if (user_dir_fd < 0)
        return -1;
    int dir_fd = open_private(&w, user_dir_fd, NF_LOCAL_DIR, make);
    calls->close(user_dir_fd);
    return dir_fd;
}
