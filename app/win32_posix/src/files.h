/* File objects: what CreateFileA opens. */
#ifndef W32P_FILES_H
#define W32P_FILES_H

#include <windows.h>

#include "handle_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The description fd carries the opener's share claims, so it is closed
 * only with the handle and is never mapped (a mapping would keep it, and
 * the claims, alive). */
struct w32p_file {
    struct w32p_object object;
    int fd;
    BOOL reads;
    BOOL writes;
    BOOL lent; /* a mapping holds a descriptor of the same description */
};

#ifdef __cplusplus
}
#endif

#endif
