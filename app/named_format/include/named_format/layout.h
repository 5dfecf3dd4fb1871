/* Where the named objects of mm_map live on Linux: in /dev/shm or in the
 * directory that MM_MAP_SHM_DIR names (the shm dir), one directory of each
 * user's own for "X" and "Local\X", and the shm dir itself for "Global\X".
 * Every object is one entry, a file in its directory (entry.h) with the
 * object's record (record.h), named after the object (names.h).
 * Processes of other builds read the same directories: an entry that one
 * of them cannot read it refuses, and what it would misread goes
 * under new names. */
#ifndef NF_LAYOUT_H
#define NF_LAYOUT_H

#ifdef __cplusplus
extern "C" {
#endif

#define NF_SHM_DIR_DEFAULT "/dev/shm"
#define NF_SHM_DIR_SETTING "MM_MAP_SHM_DIR"

/* The user's own directory, by effective user id. */
#define NF_USER_DIR_SIZE 24
void nf_user_dir(unsigned uid, char dir[NF_USER_DIR_SIZE]);
/* Its mode and that of the directory in it. */
#define NF_PRIVATE_DIR_MODE 0700

/* In the user's directory: the entries of "X" and "Local\X", under a name
 * of this layout's own, where no reader of another layout looks. */
#define NF_LOCAL_DIR "v2"
/* "Global\X" of every user: entries in the shm dir itself, under this
 * prefix. The shm dir is root's (or the user's own) and sticky, so that
 * nobody removes or replaces another user's entry there, and no user owns
 * the namespace by coming first, as the maker of a directory of it would.
 * The directory that the second layout kept them in, mm_map-global-v2/, is
 * never read or touched: builds of that layout look only there. */
#define NF_GLOBAL_PREFIX "mm_map-global."
#define NF_GLOBAL_PREFIX_LENGTH (sizeof NF_GLOBAL_PREFIX - 1)

/* Every entry, in either namespace: its maker's alone. */
#define NF_ENTRY_MODE 0600

/* The byte of an entry that every holder of the object read-locks, far
 * past any memory, through an open file description of its own. */
#define NF_HOLDER_BYTE (1LL << 62)

#ifdef __cplusplus
}
#endif

#endif
