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
/* The directories' names are the format's (named_format/layout.h). */
#define NAMESPACE_DEFAULT_BASE NF_BASE_DEFAULT
#define NAMESPACE_BASE_SETTING NF_BASE_SETTING
#define NAMESPACE_LOCAL_DIR NF_LOCAL_DIR
#define NAMESPACE_GLOBAL_DIR NF_GLOBAL_DIR

static char base_override[NAMESPACE_PATH_MAX];

void w32p_named_use_root(const char* path)
{
    snprintf(base_override, sizeof base_override, "%s", path);
}

/* secure_getenv: a set-user-ID program never takes the setting from its
 * caller. */
static const char* namespace_base(void)
{
    if (base_override[0] != '\0')
        return base_override;
    const char* setting = secure_getenv(NAMESPACE_BASE_SETTING);
    return setting != NULL && setting[0] != '\0' ? setting : NAMESPACE_DEFAULT_BASE;
}

static const char* kind_of(mode_t mode)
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

/* Refused with 5 and a text an administrator can act on. */
static DWORD refuse(const char* path, const struct stat* st, const char* why)
{
    w32p_error_note(ERROR_ACCESS_DENIED,
                    "Access was refused: %s is %s of user %u, mode %04o, %s (user %u); remove it, "
                    "or set " NAMESPACE_BASE_SETTING " to another directory.",
                    path, kind_of(st->st_mode), (unsigned)st->st_uid,
                    (unsigned)(st->st_mode & 07777), why, (unsigned)geteuid());
    return ERROR_ACCESS_DENIED;
}

static DWORD fail_at(const char* path, int error)
{
    DWORD code = w32p_error_from_errno(error);
    w32p_error_note(code, "The directory of named objects %s cannot be used: %s.", path,
                    strerror(error));
    return code;
}

/* What stands at path, never followed, or -1 with errno. */
static int open_directory(int at_fd, const char* name, const char* path, struct stat* st,
                          DWORD* code)
{
    int fd = w32p_sys_openat(at_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        int error = errno;
        if ((error == ELOOP || error == ENOTDIR) &&
            w32p_sys_fstatat(at_fd, name, st, AT_SYMLINK_NOFOLLOW) == 0) {
            *code = refuse(path, st, "not a directory of this user's");
        } else {
            *code = fail_at(path, error);
        }
        return -1;
    }
    if (w32p_sys_fstat(fd, st) != 0) {
        *code = fail_at(path, errno);
        w32p_sys_close(fd);
        return -1;
    }
    return fd;
}

/* Ours alone: made 0700 (set exactly, whatever the umask), put back to
 * 0700 when found wider, refused when it is anything else. */
static int open_private(int at_fd, const char* name, const char* path, DWORD* code)
{
    if (w32p_sys_mkdirat(at_fd, name, 0700) != 0 && errno != EEXIST) {
        *code = fail_at(path, errno);
        return -1;
    }
    struct stat st;
    int fd = open_directory(at_fd, name, path, &st, code);
    if (fd < 0)
        return -1;
    if (st.st_uid != geteuid()) {
        *code = refuse(path, &st, "not this user's");
    } else if ((st.st_mode & 07777) != 0700 && w32p_sys_fchmod(fd, 0700) != 0) {
        *code = fail_at(path, errno);
    } else {
        return fd;
    }
    w32p_sys_close(fd);
    return -1;
}

/* Shared by every user, so sticky like /tmp: nobody removes another's
 * entries. Only a directory of root's or our own is used: its owner could
 * remove any entry in it, and another user could so make us create a second
 * object of a name that we hold. */
static int open_shared(int base_fd, const char* name, const char* path, DWORD* code)
{
    BOOL made = w32p_sys_mkdirat(base_fd, name, 01777) == 0;
    if (!made && errno != EEXIST) {
        *code = fail_at(path, errno);
        return -1;
    }
    struct stat st;
    int fd = open_directory(base_fd, name, path, &st, code);
    if (fd < 0)
        return -1;
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        *code = refuse(path, &st, "neither root's nor this user's");
    } else if (made && w32p_sys_fchmod(fd, 01777) != 0) {
        *code = fail_at(path, errno);
    } else if (!made && (st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) {
        *code = refuse(path, &st, "writable by others without the sticky bit");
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

DWORD w32p_namespace_open(enum w32p_namespace space, int* dir_fd)
{
    const char* base = namespace_base();
    char path[NAMESPACE_PATH_MAX];
    DWORD code = 0;
    int base_fd = w32p_sys_openat(AT_FDCWD, base, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (base_fd < 0)
        return fail_at(base, errno);
    if (space == W32P_NAMESPACE_GLOBAL) {
        path_of(path, base, NAMESPACE_GLOBAL_DIR);
        *dir_fd = open_shared(base_fd, NAMESPACE_GLOBAL_DIR, path, &code);
    } else {
        char root[NF_USER_DIR_SIZE];
        nf_user_dir((unsigned)geteuid(), root);
        path_of(path, base, root);
        int root_fd = open_private(base_fd, root, path, &code);
        if (root_fd >= 0) {
            path_of(path, path, NAMESPACE_LOCAL_DIR);
            *dir_fd = open_private(root_fd, NAMESPACE_LOCAL_DIR, path, &code);
            w32p_sys_close(root_fd);
        }
    }
    w32p_sys_close(base_fd);
    return code;
}
