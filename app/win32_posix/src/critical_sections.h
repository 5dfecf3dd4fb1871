/* Every critical section across fork: a child has only the thread that
 * forked, so no section may be held in it by a thread it does not have. */
#ifndef W32P_CRITICAL_SECTIONS_H
#define W32P_CRITICAL_SECTIONS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Before fork the forking thread enters every section, in the order they
 * were initialized, and keeps the list of them; after it each side leaves
 * them once, so that a section the thread held before stays held by it, in
 * the child too (its identity there is the same). */
void w32p_sections_fork_prepare(void);
void w32p_sections_fork_parent(void);
void w32p_sections_fork_child(void);

#ifdef __cplusplus
}
#endif

#endif
