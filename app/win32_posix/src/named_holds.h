/* The holds of named objects in this process: each a read lock on the
 * holder byte of its entry, through a description of its own, and the
 * list of them that a fork walks. */
#ifndef W32P_NAMED_HOLDS_H
#define W32P_NAMED_HOLDS_H

#include <windows.h>

#include "name_encoding.h"
#include "named_records.h"

#ifdef __cplusplus
extern "C" {
#endif

struct w32p_named_hold {
    struct w32p_named_hold* next; /* live holds of this process, for fork */
    struct w32p_named_hold* previous;
    enum nf_space space;
    enum nf_record_kind kind;
    int entry_fd; /* carries the read lock; mapped too for memory */
    int file_fd;  /* the file, when opened here by its recorded path; or -1 */
    int spare_fd; /* while the process forks */
    /* The entry's description is another process's too: a fork could not
     * make one for the child, so the lock on it is both processes' and
     * neither may take it for its own. */
    BOOL shared_description;
    char file[NF_FILE_NAME_MAX + 1];
};

/* Takes (F_RDLCK, F_WRLCK) or gives up (F_UNLCK) the holder byte's lock of
 * the description at fd, without waiting: 0, or -1 with errno (EAGAIN or
 * EACCES for a conflict). */
int w32p_holder_lock(int fd, short type);

/* Whether errno of w32p_holder_lock tells a conflict. */
BOOL w32p_holder_lock_conflict(int error);

void w32p_holds_add(struct w32p_named_hold* hold);

/* For fork: the list, held still between lock and unlock. */
void w32p_holds_lock(void);
struct w32p_named_hold* w32p_holds_first(void);
void w32p_holds_unlock(void);

#ifdef __cplusplus
}
#endif

#endif
