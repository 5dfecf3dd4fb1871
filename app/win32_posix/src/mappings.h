/* Mapping objects: what CreateFileMappingA makes and MapViewOfFile maps. */
#ifndef W32P_MAPPINGS_H
#define W32P_MAPPINGS_H

#include <stdint.h>

#include <windows.h>

#include "handle_table.h"
#include "named_objects.h"

#ifdef __cplusplus
extern "C" {
#endif

/* fd is a description of the object's memory, which views map: a view
 * keeps it, and the memory, alive, but neither the share claims of a file
 * (those are ended with the file handle) nor the name (that lives on the
 * hold, which owns fd of a named object). */
struct w32p_mapping {
    struct w32p_object object;
    int fd;
    uint64_t size;
    DWORD protect;
    struct w32p_named_hold* hold; /* NULL for an unnamed object */
};

#ifdef __cplusplus
}
#endif

#endif
