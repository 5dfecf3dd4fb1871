/* Mapping objects: what CreateFileMappingA makes and MapViewOfFile maps. */
#ifndef W32P_MAPPINGS_H
#define W32P_MAPPINGS_H

#include <stdint.h>

#include <windows.h>

#include "files.h"
#include "handle_table.h"
#include "named_objects.h"

#ifdef __cplusplus
extern "C" {
#endif

/* fd is the description of the object's memory that views map: the hold's
 * for a named object, the file's for an unnamed object over a file (kept by
 * a reference to the file), else the mapping's own. A view keeps it, and
 * the memory, alive, but neither the share claims of a file (those end at
 * CloseHandle of the file handle) nor the name (that lives on the hold). */
struct w32p_mapping {
    struct w32p_object object;
    int fd;
    struct w32p_file* file; /* NULL unless fd is the file's */
    uint64_t size;
    DWORD protect;
    struct w32p_named_hold* hold; /* NULL for an unnamed object */
};

#ifdef __cplusplus
}
#endif

#endif
