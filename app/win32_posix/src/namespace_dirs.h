/* The directories that hold named objects, checked before anything in them
 * is used (named_format/space.h): each user's own one for "X" and
 * "Local\X", and for "Global\X" the shm dir itself: the directory that
 * MM_MAP_SHM_DIR names, or /dev/shm. */
#ifndef W32P_NAMESPACE_DIRS_H
#define W32P_NAMESPACE_DIRS_H

#include <sys/types.h>

#include <windows.h>

#include "name_encoding.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A descriptor of the namespace's directory, made when missing: 0, or a
 * Windows code with a noted text that names the path and, for a directory
 * that may not be used, its owner. */
DWORD w32p_namespace_open(enum nf_space space, int* dir_fd);

/* The shm dir to use instead of the setting (and /dev/shm); "" goes back
 * to those. For tests, before a namespace is first used. */
void w32p_namespace_use_shm_dir(const char* path);

#ifdef __cplusplus
}
#endif

#endif
