/* Kernel object names: which namespace they belong to, which the kernel
 * refuses, and the one file name each stands for in its namespace
 * directory (layout.h), and back. */
#ifndef NF_NAMES_H
#define NF_NAMES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* NF_SPACE_COUNT is the number of spaces, for tables of them. */
enum nf_space { NF_SPACE_LOCAL, NF_SPACE_GLOBAL, NF_SPACE_COUNT };

#define NF_FILE_NAME_MAX 255

/* Why the kernel refuses a name: longer than it takes, a path it cannot
 * parse here, or a directory of objects that does not exist. */
enum nf_name_status { NF_NAME_OK, NF_NAME_TOO_LONG, NF_NAME_BAD_PATH, NF_NAME_NO_DIRECTORY };

/* The namespace and file name of a kernel name: that of a "Global\" name
 * starts with NF_GLOBAL_PREFIX (layout.h) and stays within
 * NF_FILE_NAME_MAX bytes with it. The empty name (an unnamed object) is
 * the caller's to handle before. */
enum nf_name_status nf_name_parse(const char* kernel_name, enum nf_space* space,
                                  char file[NF_FILE_NAME_MAX + 1]);

/* The file name of an object name (the part after any namespace prefix):
 * an injective rule whose results are never "", "." or "..", never hold a
 * '/' and never start with '.', so they cannot leave the directory nor meet
 * the directory's own dot files. */
void nf_name_encode(const char* object_name, size_t length, char file[NF_FILE_NAME_MAX + 1]);

/* The object name that a file name in the namespace's directory stands
 * for; 0 when it stands for none (a dot file, anything the rule does not
 * make, in the shm dir anything without the prefix), or for a name too
 * long to be spelled out, whose file name is a hash. Decoding never
 * lengthens. */
int nf_name_decode(enum nf_space space, const char* file, char object_name[NF_FILE_NAME_MAX + 1]);

/* Whether a file name in the namespace's directory can be an entry of it:
 * in the shm dir, only one with the prefix; "." and ".." never. */
int nf_name_in_space(enum nf_space space, const char* file);

#ifdef __cplusplus
}
#endif

#endif
