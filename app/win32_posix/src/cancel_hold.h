/* A thread cancelled at a cancellation point inside a call of the layer (an
 * open, a close, a sleep, a write) would leave that call half done: an
 * entry with its maker's write lock that refuses the name to every process,
 * a claim on a file, a mutex of the layer, and the caller's critical
 * section, held for good. The layer's calls that reach such a point hold
 * cancellation off for their span, as the C library does inside its own
 * locks; a cancel asked for meanwhile is acted on at the thread's next
 * cancellation point outside the layer. The core reaches none but through
 * the layer, so that its opens and destroys complete whole under its lock,
 * while a join, which calls nothing of the layer, pays nothing for it. */
#ifndef W32P_CANCEL_HOLD_H
#define W32P_CANCEL_HOLD_H

#include <pthread.h>

/* The state to give back to w32p_cancel_allow_again. */
static inline int w32p_cancel_hold_off(void)
{
    int state;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    return state;
}

static inline void w32p_cancel_allow_again(int state)
{
    pthread_setcancelstate(state, NULL);
}

#endif
