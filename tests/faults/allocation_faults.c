/* Natively the allocations that the program's own code makes (the core, the
 * table library and the layer are linked into it) come here, as those of
 * the libraries come through their import tables on Windows. Hidden, and so
 * declared before any header declares them: they take the place of the C
 * library's for the program's code alone, while the C library, the C++
 * runtime and a sanitizer's runtime keep allocating through theirs. In C,
 * which lets a declaration of its own come first. */
#include <stddef.h>

__attribute__((visibility("hidden"))) void* malloc(size_t size);
__attribute__((visibility("hidden"))) void* calloc(size_t count, size_t size);
__attribute__((visibility("hidden"))) void* realloc(void* block, size_t size);

#include <dlfcn.h>

#include "allocation_faults.h"

typedef void* (*malloc_call)(size_t);
typedef void* (*calloc_call)(size_t, size_t);
typedef void* (*realloc_call)(void*, size_t);

/* Set through a pointer to object, as POSIX has dlsym give a function. */
static malloc_call next_malloc;
static calloc_call next_calloc;
static realloc_call next_realloc;

void* malloc(size_t size)
{
    if (next_malloc == NULL)
        *(void**)&next_malloc = dlsym(RTLD_NEXT, "malloc");
    return faults_allocation_fails("malloc") ? NULL : next_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    if (next_calloc == NULL)
        *(void**)&next_calloc = dlsym(RTLD_NEXT, "calloc");
    return faults_allocation_fails("calloc") ? NULL : next_calloc(count, size);
}

void* realloc(void* block, size_t size)
{
    if (next_realloc == NULL)
        *(void**)&next_realloc = dlsym(RTLD_NEXT, "realloc");
    return faults_allocation_fails("realloc") ? NULL : next_realloc(block, size);
}
