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
static const char* unsafe_to_share(const struct stat* st)
{
    if (st->st_uid != 0 && st->st_uid != geteuid())
        return "neither root's nor this user's";
    if ((st->st_mode & 022) != 0 && (st->st_mode & S_ISVTX) == 0)
        return "writable by others without the sticky bit";
    return NULL;
}

/* What stands at name, never followed: a descriptor that names it without
 * opening it (which needs no permission on it, so that a directory of ours
 * at mode 0000 can be looked at too), or -1 when it is no directory. */
static int look_at_directory(struct walk* w, int at_fd, const char* name, struct stat* st,
                             const char* remedy)
{
    int fd = w->calls->openat(at_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        int error = errno;
        fail(w, error);
        if (error == ENOENT)
            w->result->status = NF_SPACE_ABSENT;
        return -1;
    }
    if (w->calls->fstat(fd, st) != 0)
        fail(w, errno);
    else if (!S_ISDIR(st->st_mode))
        refuse(w, st, "not a directory", remedy);
    else
        return fd;
    w->calls->close(fd);
    return -1;
}

/* The shm dir, from "/" on: no component of its path may be one that
 * another user could rename away and put a link or a directory of theirs
 * in its place, since the namespace would then be theirs. A link is never
 * followed, whoever made it: the path it leads to is to be given instead.
 * A relative path would name another directory in each working directory,
 * where the second opener of a held name would make fresh memory of it. */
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
    snprintf(w->path, sizeof w->path, "/");
    struct stat st;
    int fd = look_at_directory(w, AT_FDCWD, "/", &st, remedy);
    const char* unsafe = NULL;
    for (const char* rest = shm_dir; fd >= 0;) {
        if ((unsafe = unsafe_to_share(&st)) != NULL) {
            refuse(w, &st, unsafe, remedy);
            break;
        }
        while (*rest == '/')
            rest++;
        if (*rest == '\0') {
            int dir_fd = w->calls->openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
            if (dir_fd < 0)
                fail(w, errno);
            w->calls->close(fd);
            return dir_fd;
        }
        size_t length = strcspn(rest, "/");
        char name[256];
        if (length >= sizeof name) {
            errno = ENAMETOOLONG;
            fail(w, errno);
            break;
        }
        memcpy(name, rest, length);
        name[length] = '\0';
        rest += length;
        walk_into(w, name);
        int next = look_at_directory(w, fd, name, &st, remedy);
        w->calls->close(fd);
        fd = next;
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
