/* A lock in one word, for work that is short and never waits: taken at
 * once when free; otherwise spun for, with back-off, up to a number of
 * pauses, then slept for in the kernel; while the process has one thread,
 * taken and given with plain stores (one_thread.h). Critical sections are
 * built on it, and the layer's own tables are guarded by it. */
#ifndef W32P_LOCK_WORD_H
#define W32P_LOCK_WORD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A free lock word. */
#define W32P_LOCK_FREE 0

/* The pauses a taker of one of the layer's tables spins for before it
 * sleeps: the count the library gives its own lock. */
#define W32P_LOCK_TABLE_SPINS 4000u

void w32p_lock_take(int32_t* word, uint64_t spin_pauses);
void w32p_lock_give(int32_t* word);

/* In a child after fork, which has only the thread that forked: the word
 * held by that thread or free, and nobody asleep on it any more. */
void w32p_lock_reset_in_child(int32_t* word, int held);

/* From now on every fork takes the word and gives it in both processes
 * afterwards (fork_guard.h): a child, which has only the forking thread,
 * would otherwise wait for ever on a word that another thread held at the
 * fork. For the layer's own tables, at load; at most four words. */
void w32p_lock_across_fork(int32_t* word);

/* Around fork: every word above is taken, in the order given, and given. */
void w32p_lock_fork_prepare(void);
void w32p_lock_fork_parent(void);
void w32p_lock_fork_child(void);

#ifdef __cplusplus
}
#endif

#endif
