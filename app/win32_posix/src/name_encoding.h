/* Kernel object names: which namespace they belong to, which the kernel
 * refuses, and the one file name each stands for in its namespace
 * directory. */
#ifndef W32P_NAME_ENCODING_H
#define W32P_NAME_ENCODING_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

enum w32p_namespace { W32P_NAMESPACE_LOCAL, W32P_NAMESPACE_GLOBAL, W32P_NAMESPACE_COUNT };

#define W32P_NAME_FILE_MAX 255

struct w32p_name {
    enum w32p_namespace space;
    char file[W32P_NAME_FILE_MAX + 1];
};

/* 0 with *name filled in, or the kernel's code for a name it refuses. The
 * empty name (an unnamed object) is the caller's to handle before. */
DWORD w32p_name_parse(const char* kernel_name, struct w32p_name* name);

/* The file name of an object name (the part after any namespace prefix):
 * an injective rule whose results are never "", "." or "..", never hold a
 * '/' and never start with '.', so they cannot leave the directory nor meet
 * the directory's own dot files. */
void w32p_name_encode(const char* object_name, size_t length, char file[W32P_NAME_FILE_MAX + 1]);

#ifdef __cplusplus
}
#endif

#endif
