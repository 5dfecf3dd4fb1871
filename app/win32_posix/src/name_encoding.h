/* Kernel object names as the format parses them (named_format/names.h),
 * and the kernel's code for each name it refuses. */
#ifndef W32P_NAME_ENCODING_H
#define W32P_NAME_ENCODING_H

#include <windows.h>

#include "named_format/names.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A kernel name as the format parses it. */
struct w32p_name {
    enum nf_space space;
    char file[NF_FILE_NAME_MAX + 1];
};

/* 0 with *name filled in, or the kernel's code for a name the format
 * refuses. The empty name (an unnamed object) is the caller's to handle
 * before. */
DWORD w32p_name_parse(const char* kernel_name, struct w32p_name* name);

#ifdef __cplusplus
}
#endif

#endif
