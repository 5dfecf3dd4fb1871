#include "namespace_dirs.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "last_error.h"
#include "named_format/layout.h"
#include "sys_calls.h"

#define NAMESPACE_PATH_MAX 512

#define NAMESPACE_REMOVE_IT "remove it, or set " NF_SHM_DIR_SETTING " to another directory"

static char shm_dir_override[NAMESPACE_PATH_MAX];

void w32p_namespace_use_shm_dir(const char* path)
{
    snprintf(shm_dir_override, sizeof shm_dir_override, "%s", path);
}

/* secure_getenv: a set-user-ID program never takes the setting from its
 * caller. */
static const char* namespace_shm_dir(void)
{
    if (shm_dir_override[0] != '\0')
        return shm_dir_override;
    const char* setting = secure_getenv(NF_SHM_DIR_SETTING);
    return setting != NULL && setting[0] != '\0' ? setting : NF_SHM_DIR_DEFAULT;
}

const char* w32p_kind_of(mode_t mode)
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

/* Refused with ERROR_ACCESS_DENIED and a text an administrator can act
 * on. */
static DWORD refuse(const char* path, const struct stat* st, const char* why, const char* remedy)
{
    w32p_error_note(ERROR_ACCESS_DENIED, "%s is %s of user %u, mode %04o, %s (user %u); %s", path,
                    w32p_kind_of(st->st_mode), (unsigned)st->st_uid,
                    (unsigned)(st->st_mode & 07777), why, (unsigned)geteuid(), remedy);
    return ERROR_ACCESS_DENIED;
}

static DWORD fail_at(const char* path, int error)
{
    DWORD code = w32p_error_from_errno(error);
    w32p_error_note(code, "the directory of named objects %s cannot be used (%s)", path,
                    strerror(error));
    return code;
}

/* Why a directory cannot hold ours, or NULL when it can: anyone but root
 * and this user who may remove what is in it could move our directories or
 * entries away, so that a process of ours makes a second one of something
 * that another holds. Its owner always may; anyone may where others may
 * write and the sticky bit is off. */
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
static int look_at_directory(int at_fd, const char* name, const char* path, struct stat* st,
                             DWORD* code)
{
    int fd = w32p_sys_openat(at_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        *code = fail_at(path, errno);
        return -1;
    }
    if (w32p_sys_fstat(fd, st) != 0) {
        *code = fail_at(path, errno);
    } else if (!S_ISDIR(st->st_mode)) {
        *code = refuse(path, st, "not a directory of this user's", NAMESPACE_REMOVE_IT);
    } else {
        return fd;
    }
    w32p_sys_close(fd);
    return -1;
}

/* The directory that path_fd names, given mode first when it has another
 * (whatever the umask made of it, or an older build left), then opened.
 * fchmod needs it open, which a directory at mode 0000 does not allow its
 * owner: its path under /proc reaches the very directory that was looked
 * at, without looking its name up again. */
static int open_with_mode(int path_fd, const struct stat* st, mode_t mode, const char* path,
                          DWORD* code)
{
    if ((st->st_mode & 07777) != mode) {
        char proc_path[32];
        snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", path_fd);
        if (w32p_sys_chmod(proc_path, mode) != 0) {
            w32p_error_note(ERROR_ACCESS_DENIED,
                            "the directory of named objects %s has mode %04o, and it could not be "
                            "given mode %04o (%s); run chmod %04o %s",
                            path, (unsigned)(st->st_mode & 07777), (unsigned)mode, strerror(errno),
                            (unsigned)mode, path);
            *code = ERROR_ACCESS_DENIED;
            return -1;
        }
    }
    int fd = w32p_sys_openat(path_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        *code = fail_at(path, errno);
    return fd;
}

/* Ours alone: exactly 0700, whatever mode it was made or found with;
 * anything else there is refused. */
static int open_private(int at_fd, const char* name, const char* path, DWORD* code)
{
    if (w32p_sys_mkdirat(at_fd, name, NF_PRIVATE_DIR_MODE) != 0 && errno != EEXIST) {
        *code = fail_at(path, errno);
        return -1;
    }
    struct stat st;
    int path_fd = look_at_directory(at_fd, name, path, &st, code);
    if (path_fd < 0)
        return -1;
    int fd = -1;
    if (st.st_uid != geteuid())
        *code = refuse(path, &st, "not this user's", NAMESPACE_REMOVE_IT);
    else
        fd = open_with_mode(path_fd, &st, NF_PRIVATE_DIR_MODE, path, code);
    w32p_sys_close(path_fd);
    return fd;
}

/* Shared by every user, so sticky like /tmp: nobody removes another's
 * entries. Ours is given exactly 1777; root's, used by another user, is
 * left as root set it. */
static int open_shared(int shm_dir_fd, const char* name, const char* path, DWORD* code)
{
    if (w32p_sys_mkdirat(shm_dir_fd, name, NF_GLOBAL_DIR_MODE) != 0 && errno != EEXIST) {
        *code = fail_at(path, errno);
        return -1;
    }
    struct stat st;
    int path_fd = look_at_directory(shm_dir_fd, name, path, &st, code);
    if (path_fd < 0)
        return -1;
    int fd = -1;
    const char* unsafe = unsafe_to_share(&st);
    if (unsafe != NULL) {
        *code = refuse(path, &st, unsafe, NAMESPACE_REMOVE_IT);
    } else {
        mode_t mode = st.st_uid == geteuid() ? NF_GLOBAL_DIR_MODE : st.st_mode & 07777;
        fd = open_with_mode(path_fd, &st, mode, path, code);
    }
    w32p_sys_close(path_fd);
    return fd;
}

/* The directory that holds the namespace directories, held to the rule of
 * the machine's one. A relative path would name another directory in each
 * working directory, where the second opener of a held name would make
 * fresh memory of it. */
static int open_shm_dir(const char* shm_dir, DWORD* code)
{
    if (shm_dir[0] != '/') {
        w32p_error_note(ERROR_BAD_PATHNAME,
                        NF_SHM_DIR_SETTING
                        " is \"%s\", a relative path, which names another directory in each "
                        "working directory, so that processes would not find each other's "
                        "named objects; set it to an absolute path",
                        shm_dir);
        *code = ERROR_BAD_PATHNAME;
        return -1;
    }
    int fd = w32p_sys_openat(AT_FDCWD, shm_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        *code = fail_at(shm_dir, errno);
        return -1;
    }
    struct stat st;
    const char* unsafe = NULL;
    if (w32p_sys_fstat(fd, &st) != 0) {
        *code = fail_at(shm_dir, errno);
    } else if ((unsafe = unsafe_to_share(&st)) != NULL) {
        *code = refuse(shm_dir, &st, unsafe,
                       "whoever else may change it could move the directories of named objects "
                       "away; set " NF_SHM_DIR_SETTING " to a directory of root's or this "
                       "user's, sticky if others may write it, as /dev/shm is");
    } else {
        return fd;
    }
    w32p_sys_close(fd);
    return -1;
}

/* Paths are only for texts: every directory is opened relative to the
 * one before, so a text cut short changes nothing else. */
static void path_of(char path[NAMESPACE_PATH_MAX], const char* directory, const char* name)
{
    size_t length = strlen(directory);
    if (length >= NAMESPACE_PATH_MAX)
        length = NAMESPACE_PATH_MAX - 1;
    memmove(path, directory, length);
    snprintf(path + length, NAMESPACE_PATH_MAX - length, "/%s", name);
}

DWORD w32p_namespace_open(enum nf_space space, int* dir_fd)
{
    const char* shm_dir = namespace_shm_dir();
    char path[NAMESPACE_PATH_MAX];
    DWORD code = 0;
    int shm_dir_fd = open_shm_dir(shm_dir, &code);
    if (shm_dir_fd < 0)
        return code;
    if (space == NF_SPACE_GLOBAL) {
        path_of(path, shm_dir, NF_GLOBAL_DIR);
        *dir_fd = open_shared(shm_dir_fd, NF_GLOBAL_DIR, path, &code);
    } else {
        char user_dir[NF_USER_DIR_SIZE];
        nf_user_dir((unsigned)geteuid(), user_dir);
        path_of(path, shm_dir, user_dir);
        int user_dir_fd = open_private(shm_dir_fd, user_dir, path, &code);
        if (user_dir_fd >= 0) {
            path_of(path, path, NF_LOCAL_DIR);
            *dir_fd = open_private(user_dir_fd, NF_LOCAL_DIR, path, &code);
            w32p_sys_close(user_dir_fd);
        }
    }
    w32p_sys_close(shm_dir_fd);
    return code;
}
