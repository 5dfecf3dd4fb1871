#include "named_objects.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "last_error.h"
#include "memory.h"
#include "share_claims.h"
#include "sys_calls.h"

#define NAMED_ROOT_PATH_MAX 256
#define NAMED_LOCK_FILE ".lock"

/* Holder locks sit at 2^61 + a hash of the entry's file name, below the
 * share markers at 2^62: on the real file behind a file-backed object they
 * must not disturb its share claims, and names on one file each have their
 * own byte. */
#define NAMED_HOLDER_BASE (1LL << 61)
#define NAMED_HOLDER_HASH_MASK ((1ULL << 56) - 1)

struct w32p_named_hold {
    enum w32p_namespace space;
    char file[W32P_NAME_FILE_MAX + 1];
    int holder_fd;
};

struct name_space {
    const char* directory;
    pthread_mutex_t mutex; /* the flock alone does not exclude this process's threads */
    int dir_fd;
    int lock_fd;
    BOOL swept;
};

static struct name_space spaces[W32P_NAMESPACE_COUNT] = {
    {"local", PTHREAD_MUTEX_INITIALIZER, -1, -1, FALSE},
    {"global", PTHREAD_MUTEX_INITIALIZER, -1, -1, FALSE},
};

static char root_override[NAMED_ROOT_PATH_MAX];
static pthread_once_t fork_handlers_once = PTHREAD_ONCE_INIT;

_Static_assert(NAMED_HOLDER_BASE + NAMED_HOLDER_HASH_MASK < W32P_SHARE_MARKER_BASE,
               "holder locks must stay below the share markers");

void w32p_named_use_root(const char* path) {
    snprintf(root_override, sizeof root_override, "%s", path);
}

static void fork_prepare(void) {
    for (int i = 0; i < W32P_NAMESPACE_COUNT; i++) pthread_mutex_lock(&spaces[i].mutex);
}

static void fork_parent(void) {
    for (int i = W32P_NAMESPACE_COUNT - 1; i >= 0; i--) pthread_mutex_unlock(&spaces[i].mutex);
}

/* A child shares the parent's lock file description, and with it the
 * parent's flock: it must take the lock through a description of its own. */
static void fork_child(void) {
    for (int i = W32P_NAMESPACE_COUNT - 1; i >= 0; i--) {
        if (spaces[i].lock_fd >= 0) w32p_sys_close(spaces[i].lock_fd);
        spaces[i].lock_fd = -1;
        pthread_mutex_unlock(&spaces[i].mutex);
    }
}

static void install_fork_handlers(void) {
    pthread_atfork(fork_prepare, fork_parent, fork_child);
}

static uint64_t fnv1a(uint64_t hash, const char* text) {
    for (const unsigned char* p = (const unsigned char*)text; *p != '\0'; p++) {
        hash = (hash ^ *p) * 0x100000001b3ull;
    }
    return hash;
}

/* "X" and "Global\X" may both be objects over one file: the namespace is
 * part of the key, or the one would count as a holder of the other. */
static uint64_t holder_offset(const struct name_space* space, const char* file) {
    uint64_t hash = fnv1a(fnv1a(0xcbf29ce484222325ull, space->directory), "/");
    hash = fnv1a(hash, file);
    return (uint64_t)NAMED_HOLDER_BASE + (hash & NAMED_HOLDER_HASH_MASK);
}

static void holder_range(struct flock* lock, short type, const struct name_space* space,
                         const char* file) {
    lock->l_type = type;
    lock->l_whence = SEEK_SET;
    lock->l_start = (off_t)holder_offset(space, file);
    lock->l_len = 1;
    lock->l_pid = 0;
}

/* 1 when a description other than fd holds the object, 0 when none does,
 * -1 when the kernel cannot tell. */
static int other_holder(int fd, const struct name_space* space, const char* file) {
    struct flock lock;
    holder_range(&lock, F_WRLCK, space, file);
    if (w32p_sys_lock(fd, F_OFD_GETLK, &lock) != 0) return -1;
    return lock.l_type != F_UNLCK;
}

/* A directory of ours only: made 0700 when missing (set exactly, whatever
 * the umask), put back to 0700 when found wider, refused when it is a link,
 * not a directory or someone else's. */
static int open_private_directory(int at_fd, const char* path, DWORD* code) {
    if (w32p_sys_mkdirat(at_fd, path, 0700) != 0 && errno != EEXIST) {
        *code = w32p_error_from_errno(errno);
        return -1;
    }
    int fd = w32p_sys_openat(at_fd, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        *code = errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED : w32p_error_from_errno(errno);
        return -1;
    }
    struct stat st;
    if (w32p_sys_fstat(fd, &st) != 0 || st.st_uid != geteuid() ||
        ((st.st_mode & 07777) != 0700 && w32p_sys_fchmod(fd, 0700) != 0)) {
        w32p_sys_close(fd);
        *code = ERROR_ACCESS_DENIED;
        return -1;
    }
    return fd;
}

static DWORD space_open_directory(struct name_space* space) {
    char root[NAMED_ROOT_PATH_MAX];
    if (root_override[0] != '\0') {
        snprintf(root, sizeof root, "%s", root_override);
    } else {
        snprintf(root, sizeof root, "/dev/shm/mm_map-%u", (unsigned)geteuid());
    }
    DWORD code = 0;
    int root_fd = open_private_directory(AT_FDCWD, root, &code);
    if (root_fd < 0) return code;
    space->dir_fd = open_private_directory(root_fd, space->directory, &code);
    w32p_sys_close(root_fd);
    return code;
}

/* 1 with *probe_fd a description of the object when some description holds
 * it; 0 when the entry is missing or left by dead holders (then removed);
 * -1 with a code when the entry cannot be looked at. A file-backed entry
 * whose file is gone is a dangling link: as dead as an unheld one. */
static int entry_probe(const struct name_space* space, const char* file, int* probe_fd,
                       DWORD* code) {
    int dir_fd = space->dir_fd;
    int fd = w32p_sys_openat(dir_fd, file, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno != ENOENT) {
            *code = w32p_error_from_errno(errno);
            return -1;
        }
        w32p_sys_unlinkat(dir_fd, file);
        return 0;
    }
    int held = other_holder(fd, space, file);
    if (held == 1) {
        *probe_fd = fd;
        return 1;
    }
    w32p_sys_close(fd);
    if (held < 0) {
        *code = w32p_error_from_errno(errno);
        return -1;
    }
    w32p_sys_unlinkat(dir_fd, file);
    return 0;
}

/* Called under the namespace lock. Entries that cannot be looked at stay. */
static void space_sweep(struct name_space* space) {
    DIR* dir = w32p_sys_opendirat(space->dir_fd);
    if (dir == NULL) return;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] == '.') continue; /* ".", ".." and the lock file */
        int probe_fd;
        DWORD code;
        if (entry_probe(space, entry->d_name, &probe_fd, &code) == 1) w32p_sys_close(probe_fd);
    }
    closedir(dir);
}

static void space_leave(struct name_space* space) {
    w32p_sys_flock(space->lock_fd, LOCK_UN);
    pthread_mutex_unlock(&space->mutex);
}

/* Takes the namespace lock, opening the directory and its lock file when
 * this process has not yet (again, after a fork), and sweeping it once. */
static DWORD space_enter(enum w32p_namespace which, struct name_space** entered) {
    pthread_once(&fork_handlers_once, install_fork_handlers);
    struct name_space* space = &spaces[which];
    pthread_mutex_lock(&space->mutex);
    DWORD code = space->dir_fd < 0 ? space_open_directory(space) : 0;
    if (code == 0 && space->lock_fd < 0) {
        space->lock_fd = w32p_sys_openat(space->dir_fd, NAMED_LOCK_FILE,
                                         O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (space->lock_fd < 0) code = w32p_error_from_errno(errno);
    }
    if (code == 0 && w32p_sys_flock(space->lock_fd, LOCK_EX) != 0) code = w32p_error_from_errno(errno);
    if (code != 0) {
        pthread_mutex_unlock(&space->mutex);
        return code;
    }
    if (!space->swept) {
        space_sweep(space);
        space->swept = TRUE;
    }
    *entered = space;
    return 0;
}

static DWORD hold_lock(int fd, const struct name_space* space, const char* file) {
    struct flock lock;
    holder_range(&lock, F_RDLCK, space, file);
    return w32p_sys_lock(fd, F_OFD_SETLK, &lock) == 0 ? 0 : ERROR_ACCESS_DENIED;
}

/* The object the entry names, when some description holds it. */
static int open_live_object(const struct name_space* space, const char* file, int map_flags,
                            int* holder_fd, int* map_fd, DWORD* code) {
    int live = entry_probe(space, file, holder_fd, code);
    if (live != 1) return live;
    *map_fd = w32p_sys_openat(space->dir_fd, file, map_flags | O_CLOEXEC, 0);
    if (*map_fd < 0) {
        *code = w32p_error_from_errno(errno);
        w32p_sys_close(*holder_fd);
        return -1;
    }
    return 1;
}

DWORD w32p_named_set_link_size(int dir_fd, const char* file, uint64_t size) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {(time_t)size, 0}};
    return w32p_sys_utimensat(dir_fd, file, times, AT_SYMLINK_NOFOLLOW) == 0
               ? 0
               : w32p_error_from_errno(errno);
}

/* Page-file memory is as large as its file; an object over a file says in
 * its link how much of the file it covers. */
static DWORD entry_size(int dir_fd, const char* file, uint64_t* size) {
    struct stat st;
    if (w32p_sys_fstatat(dir_fd, file, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return w32p_error_from_errno(errno);
    }
    *size = S_ISLNK(st.st_mode) ? (uint64_t)st.st_mtim.tv_sec : (uint64_t)st.st_size;
    return 0;
}

DWORD w32p_named_acquire(const struct w32p_name* name, int map_flags, w32p_named_create_fn create,
                         void* context, struct w32p_named_hold** hold, int* map_fd, BOOL* existed,
                         uint64_t* existing_size) {
    struct w32p_named_hold* new_hold = w32p_alloc(sizeof *new_hold);
    if (new_hold == NULL) return ERROR_NOT_ENOUGH_MEMORY;
    struct name_space* space;
    DWORD code = space_enter(name->space, &space);
    if (code != 0) {
        w32p_free(new_hold);
        return code;
    }
    int holder_fd = -1;
    int live = open_live_object(space, name->file, map_flags, &holder_fd, map_fd, &code);
    if (live == 0) code = create(space->dir_fd, name->file, context, &holder_fd, map_fd);
    if (live == 1) {
        code = entry_size(space->dir_fd, name->file, existing_size);
        if (code != 0) {
            w32p_sys_close(holder_fd);
            w32p_sys_close(*map_fd);
        }
    }
    if (live >= 0 && code == 0) {
        code = hold_lock(holder_fd, space, name->file);
        if (code != 0) {
            w32p_sys_close(holder_fd);
            w32p_sys_close(*map_fd);
        }
    }
    space_leave(space);
    if (code != 0) {
        w32p_free(new_hold);
        return code;
    }
    new_hold->space = name->space;
    strcpy(new_hold->file, name->file);
    new_hold->holder_fd = holder_fd;
    *hold = new_hold;
    *existed = live == 1;
    return 0;
}

/* The last holder removes the name and closes its description before the
 * namespace lock is released: the other way round a newcomer could still
 * open the dying object. Should the lock not be had, the name is left to
 * the next create, open or sweep, like that of a dead holder. */
void w32p_named_release(struct w32p_named_hold* hold) {
    struct name_space* space;
    if (space_enter(hold->space, &space) == 0) {
        if (other_holder(hold->holder_fd, space, hold->file) == 0) {
            w32p_sys_unlinkat(space->dir_fd, hold->file);
        }
        w32p_sys_close(hold->holder_fd);
        space_leave(space);
    } else {
        w32p_sys_close(hold->holder_fd);
    }
    w32p_free(hold);
}
