/* Whether the process has one thread, so that the layer's locks and counts
 * may do without atomic instructions: each costs several times what the
 * work it guards does. glibc's own mutexes do
 * the same. The flag is true until the first thread is made and false from
 * then on, in a child forked after that too. A lock taken while it was true
 * and given after a thread was made is given atomically, so that a taker
 * who came meanwhile is woken. */
#ifndef W32P_ONE_THREAD_H
#define W32P_ONE_THREAD_H

#include <sys/single_threaded.h>

static inline int w32p_one_thread(void)
{
    return __libc_single_threaded;
}

/* The count after delta is added to it. */
static inline int w32p_count_add(int* count, int delta)
{
    if (w32p_one_thread())
        return *count += delta;
    return __atomic_add_fetch(count, delta, __ATOMIC_ACQ_REL);
}

#endif
