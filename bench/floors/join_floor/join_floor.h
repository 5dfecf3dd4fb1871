/* The least a join of a held view and its destruction need, reached as
 * mm_map is: through plain functions exported by a shared library, one per
 * step a caller takes (make the handle, name it, set its mode, open, read
 * the view and its size, destroy). Each does no more than the semantics of
 * a join fix: the handle and its copy of the name, one lock (taken once
 * the process has a second thread) across the open and across the
 * destruction, and the lookup of the name among
 * the held views, with their count. */
#ifndef JOIN_FLOOR_H
#define JOIN_FLOOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct join_floor_handle join_floor_handle;

#define JOIN_FLOOR_API __attribute__((visibility("default")))

/* Holds a view of base and size under name, as a handle that opened it
 * would; the view stays held for the process. */
JOIN_FLOOR_API void join_floor_hold(const char* name, void* base, uint32_t size);

JOIN_FLOOR_API join_floor_handle* join_floor_create(void);
JOIN_FLOOR_API void join_floor_set_file_name(join_floor_handle* handle, const char* name);
JOIN_FLOOR_API uint32_t join_floor_set_mode(join_floor_handle* handle, uint32_t mode);
/* 0 when a view is held under the handle's name, -1 otherwise. */
JOIN_FLOOR_API int32_t join_floor_open(join_floor_handle* handle);
JOIN_FLOOR_API void* join_floor_get_base_address(join_floor_handle* handle);
JOIN_FLOOR_API uint32_t join_floor_get_size(join_floor_handle* handle);
JOIN_FLOOR_API void join_floor_destroy(join_floor_handle* handle);

#ifdef __cplusplus
}
#endif

#endif
