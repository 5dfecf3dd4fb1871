/* One attempt at a name (named_attempts.c), as the steps that make an
 * entry, find its object's file or refuse it see it: each step ends the
 * attempt done, to be tried again, or failed with a code. */
#ifndef W32P_NAMED_ATTEMPT_H
#define W32P_NAMED_ATTEMPT_H

#include <stdint.h>
#include <sys/types.h>

#include <windows.h>

#include "named_holds.h"
#include "named_objects.h"
#include "named_records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum w32p_attempt_outcome { W32P_ATTEMPT_DONE, W32P_ATTEMPT_AGAIN, W32P_ATTEMPT_FAILED };

struct w32p_attempt {
    const struct w32p_named_request* request;
    int dir_fd;
    int file_fd; /* the request's */
    struct w32p_named_hold* hold;
    struct w32p_named_object* object;
    DWORD code;
    /* The entry that another process is making or removing, and how far
     * its maker had gone at the last look (named_attempts.c). */
    ino_t busy_inode;
    uint64_t busy_progress;
    BOOL busy_seen;
    BOOL busy_changed;
    /* The object is to be made under the write lock even where its record
     * alone would make it (named_making.h): the entry keeps no attribute. */
    BOOL write_first;
};

enum w32p_attempt_outcome w32p_attempt_give_up(struct w32p_attempt* a, DWORD code);

/* Given up with the code of errno. */
enum w32p_attempt_outcome w32p_attempt_give_up_errno(struct w32p_attempt* a);

/* The object got, of that kind, held through entry_fd, views mapping
 * map_fd. */
void w32p_attempt_hold(struct w32p_attempt* a, enum nf_record_kind kind, int entry_fd, int map_fd);

/* The request's description of the file itself, which the caller keeps
 * open: no path lookup, no descriptor to make, and its claims still end
 * with the close of the file handle. */
int w32p_attempt_share_request_file(struct w32p_attempt* a);

#ifdef __cplusplus
}
#endif

#endif
