/* The way into the namespace directories (layout.h), for every program
 * that reads or writes entries. In a place other users may write, a path
 * string leads wherever they make it lead: each directory is opened
 * relative to one already checked, never through a link, and used only
 * when no other user could replace it or remove what is in it. What is
 * wrong is told in plain words; a program adds its own codes. */
#ifndef NF_SPACE_H
#define NF_SPACE_H

#include <sys/stat.h>
#include <sys/types.h>

#include "named_format/names.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The system calls of the way in, given by its caller: the layer passes
 * the ones its tests can make fail. */
struct nf_calls {
    int (*openat)(int dir_fd, const char* name, int flags, mode_t mode);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* st);
    int (*mkdirat)(int dir_fd, const char* name, mode_t mode);
    int (*chmod)(const char* path, mode_t mode);
};

/* The C library's. */
extern const struct nf_calls nf_libc_calls;

/* The shm dir of the setting (read with secure_getenv: a set-user-ID
 * program never takes it from its caller), else the default. */
const char* nf_shm_dir(void);

enum nf_space_status {
    NF_SPACE_OPEN,
    NF_SPACE_RELATIVE, /* the shm dir's path is relative */
    NF_SPACE_REFUSED,  /* a directory that someone else could change, or no directory of ours */
    NF_SPACE_ABSENT,   /* not made yet, and not to be made */
    NF_SPACE_FAILED    /* error tells */
};

#define NF_SPACE_TEXT_MAX 1024

struct nf_space_result {
    enum nf_space_status status;
    int error;
    char path[NF_SPACE_TEXT_MAX]; /* of the directory that could not be used */
    /* For every status but NF_SPACE_OPEN: what is wrong and what to do,
     * without a capital or a full stop, which the program adds. */
    char text[NF_SPACE_TEXT_MAX];
};

/* The directory of the namespace in shm_dir, made when missing if make is
 * set: its descriptor, or -1 with *result saying why. Every directory on
 * the way, from "/" on, must be root's or this user's, and sticky where
 * others may write it; the user's own are exactly 0700 (put right when
 * they have another mode). A check made once per process: the directory's
 * descriptor serves every open after it. */
int nf_space_open(const char* shm_dir, enum nf_space space, int make, const struct nf_calls* calls,
                  struct nf_space_result* result);

/* What stands at a path, for texts: "a symbolic link", "a directory"... */
const char* nf_kind_of(mode_t mode);

#ifdef __cplusplus
}
#endif

#endif
