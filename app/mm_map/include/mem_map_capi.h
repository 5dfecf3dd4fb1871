/*
 * mm_map: memory-mapped files and named shared memory through plain handles.
 *
 * A caller creates a handle, gives it a file name and/or a map name, a size
 * and a mode, opens it and reads the base address of a view of the whole
 * mapping. Destroying the handle gives everything back.
 *
 * Within one process, handles opened with MMAP_MODE_READ on the same file name
 * share one view; the view is unmapped when the last handle holding it is
 * destroyed. In shared mode the mapping object bears a name (by default the
 * file name with '\' turned into '_') that other processes can open.
 *
 * Strings are NUL-terminated 8-bit strings. Strings returned by the getters
 * belong to the handle and stay valid until the same field is set again (the
 * error text also by a later failed open, the map name also by an open that
 * derives one) or the handle is destroyed.
 *
 * Handles: every function but mmap_destroy_handle needs a live handle, one
 * that mmap_create_handle returned and mmap_destroy_handle has not been given.
 * NULL or a destroyed handle is not tested for: what the call does is
 * undefined (NULL crashes it). mmap_destroy_handle takes NULL and does
 * nothing.
 *
 * Threads: open and destroy are serialised by one library-wide lock; the
 * setters and getters take none, so one handle must not be configured or read
 * on one thread while another opens or destroys it.
 */
#ifndef MEM_MAP_CAPI_H
#define MEM_MAP_CAPI_H

#include <stdint.h>

/* The version of the library and of this header. Before 1.0 a minor version
 * may change the interface; the shared library's file name carries its own
 * number (libmm_map.so.1), raised when the binary interface breaks. */
#define MM_MAP_VERSION_MAJOR 0
#define MM_MAP_VERSION_MINOR 1
#define MM_MAP_VERSION_PATCH 0
#define MM_MAP_VERSION_STRING "0.1.0"

#if defined(_WIN32)
#if defined(MM_MAP_BUILDING)
#define MMAP_API __declspec(dllexport)
#else
#define MMAP_API __declspec(dllimport)
#endif
#else
#define MMAP_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque: callers only ever hold pointers to it. */
typedef struct mmap_handle mmap_handle;

/* Mode bits (mmap_set_mode). The default is MMAP_MODE_READ. Open reads these
 * three bits only; a mode with neither MMAP_MODE_READ nor MMAP_MODE_WRITE
 * fails with MMAP_ERR_CREATE_MAPPING and the text "The mode has neither
 * MMAP_MODE_READ nor MMAP_MODE_WRITE: there is nothing to map with." (once
 * a file name given has been opened, and created when missing). */
#define MMAP_MODE_READ 0x1u     /* file must exist; read view; join a registered view */
#define MMAP_MODE_WRITE 0x2u    /* read-write file access, protection and view */
#define MMAP_MODE_SHARED 0x100u /* open with sharing; derive a map name if none set */

/* Open flags (mmap_open_ex). Other bits are ignored. */
#define MMAP_OPEN_KEEP_MAPPING 0x1u /* keep the mapping object's handle until destroy */

/* Status codes of mmap_open and mmap_open_ex. */
#define MMAP_OK 0
#define MMAP_ERR_OPEN_FILE (-10)      /* opening or creating the file failed; text recorded */
#define MMAP_ERR_CREATE_MAPPING (-12) /* creating the mapping object failed; text recorded */
#define MMAP_ERR_MAP_VIEW (-13)       /* mapping the view failed; text recorded */
#define MMAP_ERR_NO_NAME (-14)        /* shared mode without file name and map name; no text */
#define MMAP_ERR_FILE_SIZE (-15)      /* reading the size of the file failed; text recorded */

/* Each status above, for a caller's table of them (names, messages): the
 * list expands X(status) for each, so that mm_map.hpp's status_name and
 * such tables never spell the statuses again. */
#define MMAP_STATUSES(X)                                                                           \
    X(MMAP_OK)                                                                                     \
    X(MMAP_ERR_OPEN_FILE)                                                                          \
    X(MMAP_ERR_CREATE_MAPPING)                                                                     \
    X(MMAP_ERR_MAP_VIEW)                                                                           \
    X(MMAP_ERR_NO_NAME)                                                                            \
    X(MMAP_ERR_FILE_SIZE)

/* Returns a new handle (mode MMAP_MODE_READ, size 0, no names), or NULL when
 * memory cannot be had. */
MMAP_API mmap_handle* mmap_create_handle(void);

/* Unmaps the view when this is the last handle holding it, closes the handle's
 * file and mapping objects and frees it. NULL does nothing. */
MMAP_API void mmap_destroy_handle(mmap_handle* handle);

/* Store a copy of the name, or clear the field when name is NULL. When the
 * copy cannot be allocated the field is left cleared, and until the name is
 * set again an open fails with the text for ERROR_NOT_ENOUGH_MEMORY:
 * MMAP_ERR_OPEN_FILE for a file name, MMAP_ERR_CREATE_MAPPING for a map
 * name. Setting a name after an open does not touch the view. */
MMAP_API void mmap_set_file_name(mmap_handle* handle, const char* name);
MMAP_API const char* mmap_get_file_name(mmap_handle* handle);
MMAP_API void mmap_set_map_name(mmap_handle* handle, const char* name);
MMAP_API const char* mmap_get_map_name(mmap_handle* handle);

/* 0 asks open to take the size from the file. Returns the value stored. */
MMAP_API uint32_t mmap_set_size(mmap_handle* handle, uint32_t size);
MMAP_API uint32_t mmap_get_size(mmap_handle* handle);

/* Any value is stored as it stands. Returns the value stored. */
MMAP_API uint32_t mmap_set_mode(mmap_handle* handle, uint32_t mode);
MMAP_API uint32_t mmap_get_mode(mmap_handle* handle);

/* Base of the view after a successful open; NULL before. */
MMAP_API void* mmap_get_base_address(mmap_handle* handle);

/* The system's message text for the last failure open recorded, as the
 * system formats it: ending with its line break "\r\n" (which the Python
 * package and mmtool take off). When the system has no message for
 * the code it is "System error N.", and for a failure of the library's own
 * rules its own text (a mode without access, the sizes of a named object
 * that is too small), both without a line break. NULL while none has
 * been recorded. A success does not clear it. */
MMAP_API const char* mmap_get_last_system_error(mmap_handle* handle);

/*
 * Open the handle: join a view registered under the same file name (with
 * MMAP_MODE_READ), or open the file (or use the page file when no file name
 * is set), create the mapping object, named after the map name, map a view
 * of all of it and register it. Returns MMAP_OK or a negative status.
 *
 * The library's own rules, where the plain kernel calls would be unsafe:
 *  - A handle with MMAP_MODE_WRITE never joins a view registered read-only;
 *    it opens the file itself and the sharing rules decide.
 *  - A file of 4 GiB or more opened with size 0 fails with
 *    MMAP_ERR_FILE_SIZE (the system's text for ERROR_FILE_TOO_LARGE); a
 *    nonzero size set by the caller is used as it stands.
 *  - When an existing named mapping object is smaller than the size this
 *    open asked for, the open fails with MMAP_ERR_MAP_VIEW and a text that
 *    names both sizes; it never reports a size larger than its view.
 *  - Memory without a file name (page-file backed) is never retried without
 *    its name: a failed named creation fails with MMAP_ERR_CREATE_MAPPING.
 *    It is never joined by other handles and is unmapped when its handle is
 *    destroyed.
 *  - An open first gives back the kernel objects that an earlier failed open
 *    left in the handle, so a handle can be opened again after a failure.
 *  - An open of a handle that already holds a view changes nothing and
 *    returns MMAP_OK.
 */
MMAP_API int32_t mmap_open(mmap_handle* handle);
MMAP_API int32_t mmap_open_ex(mmap_handle* handle, uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif
