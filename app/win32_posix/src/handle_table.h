/* Handles are values of the layer's own table, never raw descriptors: a slot
 * index and a generation, so that a closed or made-up value is refused
 * instead of reaching whatever object took its slot later. Objects are
 * counted, so that a call using a handle on one thread keeps the object
 * alive while another thread closes it. */
#ifndef W32P_HANDLE_TABLE_H
#define W32P_HANDLE_TABLE_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

enum w32p_object_kind { W32P_OBJECT_FILE = 1, W32P_OBJECT_MAPPING = 2 };

struct w32p_object {
    enum w32p_object_kind kind;
    int references;
    void (*destroy)(struct w32p_object* object);
    /* Called by CloseHandle when other references outlive the handle's, for
     * what must end with the handle itself; NULL when nothing must. */
    void (*close)(struct w32p_object* object);
};

/* One reference, the one the handle will own; no close function. */
void w32p_object_init(struct w32p_object* object, enum w32p_object_kind kind,
                      void (*destroy)(struct w32p_object* object));

/* A new handle owning the object's reference; NULL with last error
 * ERROR_NOT_ENOUGH_MEMORY when the table cannot grow (the object is then still the caller's). */
HANDLE w32p_handle_insert(struct w32p_object* object);

/* The object of a handle of that kind, with a reference the caller gives
 * back with w32p_object_release; NULL with last error ERROR_INVALID_HANDLE
 * for any other value. */
struct w32p_object* w32p_handle_use(HANDLE handle, enum w32p_object_kind kind);

/* Calls look with the object of a handle of that kind while the table is
 * locked, where no close can end the object: what look copies out needs no
 * reference. look must be short and call nothing that waits. FALSE with
 * last error ERROR_INVALID_HANDLE for any other value. */
BOOL w32p_handle_look(HANDLE handle, enum w32p_object_kind kind,
                      void (*look)(struct w32p_object* object, void* context), void* context);

/* One more reference to an object the caller already holds one to. */
void w32p_object_retain(struct w32p_object* object);

void w32p_object_release(struct w32p_object* object);

#ifdef __cplusplus
}
#endif

#endif
