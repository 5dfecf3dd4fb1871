#include "fork_guard.h"

#include "named_objects.h"

#include <pthread.h>

/* Every lock of the layer is taken before fork and given in both processes
 * after it, in one order, so that a child never starts with a lock that a
 * thread it does not have held at the fork. */
static void fork_prepare(void)
{
    w32p_named_fork_prepare();
}

static void fork_parent(void)
{
    w32p_named_fork_parent();
}

static void fork_child(void)
{
    w32p_named_fork_child();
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
