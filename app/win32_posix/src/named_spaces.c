#include "named_spaces.h"

#include <pthread.h>
#include <unistd.h>

#include "named_format/entry.h"
#include "namespace_dirs.h"
#include "sys_calls.h"

static pthread_mutex_t spaces_mutex = PTHREAD_MUTEX_INITIALIZER;
static int space_dirs[NF_SPACE_COUNT] = {-1, -1};
/* Whose the namespace was when it was opened: its entries are that user's.
 * Kept, since the directory is kept too, and a process that changes its
 * effective user later can no longer open that user's entries anyway. */
static uid_t space_users[NF_SPACE_COUNT];
/* Whether its file system was found to keep no attributes of users (tmpfs
 * before Linux 6.6): records then go in the entries' bytes. */
static BOOL space_lacks_attributes[NF_SPACE_COUNT];

BOOL w32p_named_space_keeps_attributes(enum nf_space space)
{
    return !__atomic_load_n(&space_lacks_attributes[space], __ATOMIC_RELAXED);
}

void w32p_named_space_lacks_attributes(enum nf_space space)
{
    __atomic_store_n(&space_lacks_attributes[space], TRUE, __ATOMIC_RELAXED);
}

BOOL w32p_named_space_has_own(enum nf_space space, const struct stat* st)
{
    return nf_entry_is_owners(st, space_users[space]);
}

int w32p_named_space_dir(enum nf_space space)
{
    return space_dirs[space];
}

/* Removes the entry when nobody holds it. */
static void remove_if_dead(enum nf_space space, const char* file)
{
    nf_entry_remove_if_dead(space, space_dirs[space], file, space_users[space]);
}

/* What holders that died left, at the first use of a namespace; in the
 * shm dir, only what has the prefix of the namespace's names. */
static void sweep(enum nf_space space)
{
    DIR* dir = w32p_sys_opendirat(space_dirs[space]);
    if (dir == NULL)
        return;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        if (nf_name_in_space(space, entry->d_name))
            remove_if_dead(space, entry->d_name);
    }
    closedir(dir);
}

void w32p_named_space_sweep(enum nf_space space)
{
    pthread_mutex_lock(&spaces_mutex);
    sweep(space);
    pthread_mutex_unlock(&spaces_mutex);
}

DWORD w32p_named_space_open(enum nf_space space, int* dir_fd)
{
    DWORD code = 0;
    pthread_mutex_lock(&spaces_mutex);
    if (space_dirs[space] < 0) {
        int fd;
        space_users[space] = geteuid();
        code = w32p_namespace_open(space, &fd);
        if (code == 0) {
            space_dirs[space] = fd;
            sweep(space);
        }
    }
    *dir_fd = space_dirs[space];
    pthread_mutex_unlock(&spaces_mutex);
    return code;
}

void w32p_named_spaces_lock(void)
{
    pthread_mutex_lock(&spaces_mutex);
}

void w32p_named_spaces_unlock(void)
{
    pthread_mutex_unlock(&spaces_mutex);
}
