/* A new object, made in an empty entry whose write lock the attempt has:
 * its mode, its record and, for memory, its reservation. */
#ifndef W32P_NAMED_MAKING_H
#define W32P_NAMED_MAKING_H

#include <sys/stat.h>

#include "named_attempt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the object as the attempt's request asks in the entry open at fd,
 * of status st, and holds it; whatever fails removes the entry again and
 * closes fd. */
enum w32p_attempt_outcome w32p_make_entry(struct w32p_attempt* a, int fd, const struct stat* st);

#ifdef __cplusplus
}
#endif

#endif
