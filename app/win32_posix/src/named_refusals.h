/* Names refused with ERROR_ACCESS_DENIED, and texts that say why: what stands at the name
 * is not an entry of ours, or holds no record this library reads. */
#ifndef W32P_NAMED_REFUSALS_H
#define W32P_NAMED_REFUSALS_H

#include "named_attempt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What stands at the attempt's name is not an entry of ours (in the
 * machine's namespace, any user may have taken a name first). The text
 * says whose it is, whether anyone holds it and who may remove it. */
enum w32p_attempt_outcome w32p_refuse_entry(struct w32p_attempt* a);

/* The entry open at fd, closed here, holds no record that this library
 * reads (made by another version, or damaged): it is never taken for an
 * object. */
enum w32p_attempt_outcome w32p_refuse_record(struct w32p_attempt* a, int fd);

#ifdef __cplusplus
}
#endif

#endif
