#include "fork_guard.h"

#include <pthread.h>

#include "critical_sections.h"
#include "files.h"
#include "lock_word.h"
#include "named_fork.h"

/* Every lock of the layer is taken before fork and given in both processes
 * after it, so that a child never starts with a lock that a thread it does
 * not have held at the fork. They are taken in the order threads take them:
 * a holder of a critical section calls into the layer, which takes the
 * named objects' locks and then the tables' lock words. The counts of forks
 * come first, so that a thread of the parent that gets a table afterwards
 * sees this fork counted. */
static void fork_prepare(void)
{
    w32p_sections_fork_prepare();
    w32p_named_fork_prepare();
    w32p_lock_fork_prepare();
}

static void fork_parent(void)
{
    w32p_file_count_fork_made();
    w32p_lock_fork_parent();
    w32p_named_fork_parent();
    w32p_sections_fork_parent();
}

static void fork_child(void)
{
    w32p_file_count_fork_entered();
    w32p_lock_fork_child();
    w32p_named_fork_child();
    w32p_sections_fork_child();
}

static void install(void)
{
    pthread_atfork(fork_prepare, fork_parent, fork_child);
}

void w32p_fork_guard_install(void)
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, install);
}
