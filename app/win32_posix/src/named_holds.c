#include "named_holds.h"

#include <errno.h>
#include <pthread.h>
#include <sys/stat.h>

#include "memory.h"
#include "named_objects.h"
#include "named_spaces.h"
#include "sys_calls.h"

static pthread_mutex_t holds_mutex = PTHREAD_MUTEX_INITIALIZER;
static struct w32p_named_hold* holds;

int w32p_holder_lock(int fd, short type)
{
    struct flock lock = {
        .l_type = type, .l_whence = SEEK_SET, .l_start = NF_HOLDER_BYTE, .l_len = 1};
    return w32p_sys_lock(fd, F_OFD_SETLK, &lock);
}

BOOL w32p_holder_lock_conflict(int error)
{
    return error == EAGAIN || error == EACCES;
}

void w32p_holds_add(struct w32p_named_hold* hold)
{
    pthread_mutex_lock(&holds_mutex);
    hold->previous = NULL;
    hold->next = holds;
    if (holds != NULL)
        holds->previous = hold;
    holds = hold;
    pthread_mutex_unlock(&holds_mutex);
}

static void holds_remove(struct w32p_named_hold* hold)
{
    if (hold->previous != NULL) {
        hold->previous->next = hold->next;
    } else {
        holds = hold->next;
    }
    if (hold->next != NULL)
        hold->next->previous = hold->previous;
}

void w32p_holds_lock(void)
{
    pthread_mutex_lock(&holds_mutex);
}

struct w32p_named_hold* w32p_holds_first(void)
{
    return holds;
}

void w32p_holds_unlock(void)
{
    pthread_mutex_unlock(&holds_mutex);
}

/* Removes the name of the entry open at fd, whose write lock the caller
 * has: only the holder of that lock removes an entry, so one still linked
 * is still at its name, while one unlinked by hand (and the name perhaps
 * given to a newer object since) is left alone. */
static BOOL unlink_own(int dir_fd, const char* file, int fd)
{
    struct stat st;
    return w32p_sys_fstat(fd, &st) == 0 && st.st_nlink > 0 && w32p_sys_unlinkat(dir_fd, file) == 0;
}

/* The last holder of the object anywhere (its write lock says so) removes
 * the name, if it still leads to its entry: once no process holds an
 * object, nothing of it stays. The write lock keeps every opener out
 * meanwhile. Views of memory keep the entry's description open, and with
 * it the lock: one whose name stays gives it up explicitly. */
void w32p_named_release(struct w32p_named_hold* hold)
{
    pthread_mutex_lock(&holds_mutex);
    holds_remove(hold);
    if (hold->file_fd >= 0)
        w32p_sys_close(hold->file_fd);
    /* A description shared with another process after a fork keeps that
     * process's lock: when it goes too, the entry is one that nobody
     * holds, which the next opener or sweep removes as a dead holder's. */
    if (!hold->shared_description) {
        /* Another holder that closes at the same moment may have asked for
         * the write lock while this one still held the object: each gives
         * up its hold and asks again, and whichever asks last finds nobody. */
        BOOL last = w32p_holder_lock(hold->entry_fd, F_WRLCK) == 0 ||
                    (w32p_holder_lock(hold->entry_fd, F_UNLCK) == 0 &&
                     w32p_holder_lock(hold->entry_fd, F_WRLCK) == 0);
        BOOL removed = last &&
                       unlink_own(w32p_named_space_dir(hold->space), hold->file, hold->entry_fd);
        if (!removed && hold->kind == NF_RECORD_MEMORY)
            w32p_holder_lock(hold->entry_fd, F_UNLCK);
    }
    w32p_sys_close(hold->entry_fd);
    pthread_mutex_unlock(&holds_mutex);
    w32p_free(hold);
}
