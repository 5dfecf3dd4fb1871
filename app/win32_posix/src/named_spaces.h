/* The namespaces as this process uses them: each one's directory, opened
 * and swept of what dead holders left at its first use here, and whose
 * entries count as ours in it. */
#ifndef W32P_NAMED_SPACES_H
#define W32P_NAMED_SPACES_H

#include <sys/stat.h>

#include <windows.h>

#include "name_encoding.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The namespace's directory, opened and swept at its first use here: 0,
 * or a Windows code with a noted text. */
DWORD w32p_named_space_open(enum nf_space space, int* dir_fd);

/* Removes what holders that died left in a namespace already opened. */
void w32p_named_space_sweep(enum nf_space space);

/* The directory of a namespace already opened. */
int w32p_named_space_dir(enum nf_space space);

/* A regular file of ours with this one name: in the machine's namespace
 * anyone may put anything at a name, and no hard link of an entry counts. */
BOOL w32p_named_space_has_own(enum nf_space space, const struct stat* st);

/* Whether the namespace's entries may keep attributes: TRUE until one was
 * refused for want of them. */
BOOL w32p_named_space_keeps_attributes(enum nf_space space);
void w32p_named_space_lacks_attributes(enum nf_space space);

/* For fork: no namespace is opened between lock and unlock. */
void w32p_named_spaces_lock(void);
void w32p_named_spaces_unlock(void);

#ifdef __cplusplus
}
#endif

#endif
