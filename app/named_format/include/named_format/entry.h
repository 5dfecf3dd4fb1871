/* The entries of a namespace directory (layout.h). Every name is one
 * regular file, 0600, of its maker, with one link; a name that starts with
 * '.' is never an object's (names.h). A holder of the object holds a read lock on the
 * holder byte through an open file description of its own; whoever has the
 * write lock there knows that nobody holds the object, and only then is an
 * entry made or removed, which takes it a few system calls. A new entry is
 * empty for a moment before its maker has that lock. Nothing here waits. */
#ifndef NF_ENTRY_H
#define NF_ENTRY_H

#include <sys/stat.h>
#include <sys/types.h>

#include "named_format/names.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The owner, for whoever may remove anyone's entries (root). */
#define NF_ANY_OWNER ((uid_t)-1)

/* Whether what is open at a name is an entry of owner's: in the machine's
 * namespace anyone may put anything at a name, and no hard link of an entry
 * counts. */
int nf_entry_is_owners(const struct stat* st, uid_t owner);

enum nf_look {
    NF_LOOK_OPEN,      /* an entry: a regular file of one link, opened */
    NF_LOOK_NOT_ENTRY, /* something else, left unopened: a link, a FIFO, a device... */
    NF_LOOK_SHUT,      /* an entry that this user may not open (errno tells) */
    NF_LOOK_GONE,      /* nothing at the name, or it changed while it was looked at */
    NF_LOOK_FAILED     /* errno tells */
};

/* What stands at file in dir_fd, looked at without opening it and opened
 * (with flags, never waiting, never as a terminal) only when it is a
 * regular file of one link, then through the very inode looked at: a name
 * in a place others may write may lead anywhere, and opening a device or
 * a FIFO does something. *st is what was seen but for NF_LOOK_GONE and
 * NF_LOOK_FAILED; *fd is set for NF_LOOK_OPEN alone. */
enum nf_look nf_entry_open(int dir_fd, const char* file, int flags, struct stat* st, int* fd);

/* Gives NF_ENTRY_MODE to the entry at file in dir_fd when it is the
 * calling user's own with a narrower mode: a maker's umask narrows the
 * mode it creates an entry with until it sets it, and a maker killed
 * meanwhile leaves it so. Either way the entry is still what every entry
 * is, 0600, and an opener, a sweep or a remover that could not open it can
 * open it now. 1 when another open may do better: the entry has its mode
 * now (or had it already: its maker gave it), or nothing is at the name
 * any more; 0 for anything else, and where it cannot be mended, as
 * without /proc. */
int nf_entry_mend_mode(int dir_fd, const char* file);

enum nf_holder {
    NF_NOT_HELD, /* what a killed holder left, or an entry its maker has not yet locked */
    NF_HELD,
    NF_CHANGING, /* being made or removed right now */
    NF_HOLDER_UNKNOWN
};

/* Who holds the entry open at fd (any access), asked without a lock. */
enum nf_holder nf_entry_holder(int fd);

enum nf_removal {
    NF_REMOVED,
    NF_LEFT_HELD,    /* or being made or removed right now */
    NF_LEFT_FOREIGN, /* not an entry of the owner's: another user's, a link, a FIFO... */
    NF_GONE,         /* nothing at the name */
    NF_FAILED        /* errno tells */
};

/* Removes the entry at file in the namespace's directory dir_fd when
 * nobody holds it and it is the owner's, and nothing but that entry: its
 * write lock is taken for the removal, which keeps every opener out
 * meanwhile, and it is taken away from its name in one step that tells
 * what stood there, put back untouched when it was another. An entry of
 * the caller's own that a maker's umask left closed to it is mended first
 * (nf_entry_mend_mode). */
enum nf_removal nf_entry_remove_if_dead(enum nf_space space, int dir_fd, const char* file,
                                        uid_t owner);

#ifdef __cplusplus
}
#endif

#endif
