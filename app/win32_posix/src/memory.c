/*
 * Hands requests unchanged to the C heap.
 */
#include "memory.h"

#include <stdlib.h>

void* w32p_alloc(size_t size)
{
    return malloc(size);
}

void* w32p_realloc(void* block, size_t size)
{
    /* When growing fails, the old block stays allocated. */
    return realloc(block, size);
}

void w32p_free(void* block)
{
    free(block);
}
