/* The removal of an entry already open, for tests of its races. */
#ifndef NF_ENTRY_REMOVAL_H
#define NF_ENTRY_REMOVAL_H

#include "named_format/entry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* nf_entry_remove_if_dead, for the entry looked at and open at fd. */
enum nf_removal nf_entry_remove_open(enum nf_space space, int dir_fd, const char* file, int fd,
                                     uid_t owner);

#ifdef __cplusplus
}
#endif

#endif
