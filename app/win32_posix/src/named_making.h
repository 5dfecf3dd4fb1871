/* A new object, made in an empty entry whose write lock the attempt has:
 * its mode, its record and, for memory, its reservation; or an object over
 * a file made by writing its record under the read lock. */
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

/* What became of an empty entry whose read lock the attempt has, when its
 * record was to be written only where there is none. */
enum w32p_claim {
    W32P_CLAIM_MADE,   /* the object made and held */
    W32P_CLAIM_TAKEN,  /* a record is there: another opener made the object */
    W32P_CLAIM_UNKEPT, /* the entry keeps no such attribute: to be made under the write lock */
    W32P_CLAIM_FAILED  /* the attempt failed, fd closed */
};

/* For a request of an object over a file that need not be grown. */
enum w32p_claim w32p_claim_entry(struct w32p_attempt* a, int fd, const struct stat* st);

#ifdef __cplusplus
}
#endif

#endif
