#include "named_fork.h"

#include <fcntl.h>
#include <stdio.h>

#include "named_holds.h"
#include "named_spaces.h"
#include "sys_calls.h"

void w32p_named_fork_prepare(void)
{
    w32p_named_spaces_lock();
    w32p_holds_lock();
    for (struct w32p_named_hold* hold = w32p_holds_first(); hold != NULL; hold = hold->next) {
        char path[32];
        snprintf(path, sizeof path, "/proc/self/fd/%d", hold->entry_fd);
        hold->spare_fd = w32p_sys_open(path, O_RDWR | O_CLOEXEC, 0);
        if (hold->spare_fd >= 0 && w32p_holder_lock(hold->spare_fd, F_RDLCK) != 0) {
            w32p_sys_close(hold->spare_fd);
            hold->spare_fd = -1;
        }
    }
}

void w32p_named_fork_parent(void)
{
    for (struct w32p_named_hold* hold = w32p_holds_first(); hold != NULL; hold = hold->next) {
        if (hold->spare_fd >= 0)
            w32p_sys_close(hold->spare_fd);
        else
            hold->shared_description = TRUE;
        hold->spare_fd = -1;
    }
    w32p_holds_unlock();
    w32p_named_spaces_unlock();
}

/* A child shares its parent's descriptions, and a holder cannot see a
 * lock of its own description: each hold of the child moves to the
 * description of its own that the parent locked before the fork, under
 * the same descriptor number (which a mapping of memory uses too). */
void w32p_named_fork_child(void)
{
    for (struct w32p_named_hold* hold = w32p_holds_first(); hold != NULL; hold = hold->next) {
        hold->shared_description = hold->spare_fd < 0 ||
                                   w32p_sys_dup3(hold->spare_fd, hold->entry_fd) < 0;
        if (hold->spare_fd >= 0)
            w32p_sys_close(hold->spare_fd);
        hold->spare_fd = -1;
    }
    w32p_holds_unlock();
    w32p_named_spaces_unlock();
}
