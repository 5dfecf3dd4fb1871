/* Kernel object names as the layer takes them: the namespace and the file
 * name of each (named_format/names.h), or the kernel's code for a name it
 * refuses. */
#ifndef W32P_NAME_ENCODING_H
#define W32P_NAME_ENCODING_H

#include <windows.h>

#include "named_format/names.h"

#ifdef __cplusplus
extern "C" {
#endif

enum w32p_namespace {
    W32P_NAMESPACE_LOCAL = NF_SPACE_LOCAL,
    W32P_NAMESPACE_GLOBAL = NF_SPACE_GLOBAL,
    W32P_NAMESPACE_COUNT
};

#define W32P_NAME_FILE_MAX NF_FILE_NAME_MAX

struct w32p_name {
    enum w32p_namespace space;
    char file[W32P_NAME_FILE_MAX + 1];
};

/* 0 with *name filled in, or the kernel's code for a name it refuses. The
 * empty name (an unnamed object) is the caller's to handle before. */
DWORD w32p_name_parse(const char* kernel_name, struct w32p_name* name);

#ifdef __cplusplus
}
#endif

#endif
