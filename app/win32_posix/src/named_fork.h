/* The holds of named objects across fork, with the layer's other locks
 * (fork_guard.h): before it each live hold gets a description of its own
 * for the child; the child moves onto it. Nothing else of the layer is
 * called meanwhile. */
#ifndef W32P_NAMED_FORK_H
#define W32P_NAMED_FORK_H

#ifdef __cplusplus
extern "C" {
#endif

void w32p_named_fork_prepare(void);
void w32p_named_fork_parent(void);
void w32p_named_fork_child(void);

#ifdef __cplusplus
}
#endif

#endif
