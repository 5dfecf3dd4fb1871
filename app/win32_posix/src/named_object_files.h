/* The file of an existing object over a file, as its record names it. */
#ifndef W32P_NAMED_OBJECT_FILES_H
#define W32P_NAMED_OBJECT_FILES_H

#include <windows.h>

#include "named_attempt.h"
#include "named_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The description of the file that views map, opened for protect: the
 * request's own when it is of that file, else the file at the recorded
 * path, if that is still the object's file. -1 with the attempt's code
 * (and a noted text) when there is none. */
int w32p_named_object_file(struct w32p_attempt* a, const struct nf_record* record, DWORD protect);

#ifdef __cplusplus
}
#endif

#endif
