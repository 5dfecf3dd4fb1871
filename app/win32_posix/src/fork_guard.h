/* The layer's locks across fork: a child has only the thread that forked,
 * so no lock may be held in it by a thread it does not have. */
#ifndef W32P_FORK_GUARD_H
#define W32P_FORK_GUARD_H

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the fork handlers, once: at load with the handle table, and at
 * the first critical section, which a program may use alone (a constructor
 * of its own would not be pulled from the archive). */
void w32p_fork_guard_install(void);

#ifdef __cplusplus
}
#endif

#endif
