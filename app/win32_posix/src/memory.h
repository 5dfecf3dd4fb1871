/* Every allocation of the layer goes through these, so that running out of
 * memory can be simulated at one place. */
#ifndef W32P_MEMORY_H
#define W32P_MEMORY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* w32p_alloc(size_t size);
void* w32p_realloc(void* block, size_t size);
void w32p_free(void* block);

#ifdef __cplusplus
}
#endif

#endif
