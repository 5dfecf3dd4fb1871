/*
 * hashkit: a table from NUL-terminated string keys to caller pointers.
 *
 * Keys match by content, byte for byte (letter case counts). The table grows
 * by itself, so lookups stay constant-time however many entries it holds.
 * A table is not thread-safe: callers serialise every call on one table.
 *
 * Values belong to the table once ht_add accepts them: they are handed to the
 * table's release function when their entry is deleted or the table is
 * closed. A value that ht_add refuses stays the caller's.
 *
 * A NULL key is never stored: ht_get answers NULL for it, ht_add and
 * ht_delete refuse it, and the entries of other keys are left alone. A NULL
 * table is answered with each call's failure value.
 */
#ifndef HASHKIT_H
#define HASHKIT_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(HASHKIT_BUILDING)
#define HT_API __declspec(dllexport)
#else
#define HT_API __declspec(dllimport)
#endif
#else
#define HT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ht_table ht_table;

/* Receives each value the table gives up; NULL stored values are passed too. */
typedef void (*ht_release_fn)(void* value);

/* Option bits of ht_open_with_options. */
/* The table stores its own copy of each key, so the caller's string may be
 * freed or changed once ht_add returns. Without it keys are borrowed and
 * must stay valid and unchanged for as long as their entries exist. */
#define HT_OPTION_COPY_KEYS 0x1u

/* Status codes of ht_add and ht_delete. */
#define HT_OK 0
#define HT_ERR_INVALID_ARGUMENT (-1) /* NULL table or NULL key */
#define HT_ERR_EXISTS (-2)           /* ht_add: the key already has an entry */
#define HT_ERR_NOT_FOUND (-3)        /* ht_delete: the key has no entry */
#define HT_ERR_NO_MEMORY (-4)        /* ht_add: no memory for the key copy or for growing */

/*
 * Returns a new empty table, or NULL when memory is short, when options has a
 * bit other than HT_OPTION_COPY_KEYS, or when initial_buckets exceeds 2^31.
 * initial_buckets is the number of slots the table is to have once it
 * needs more than its first few, rounded up to a power of two (at least 8);
 * the table doubles its slots whenever an add would fill more than half of
 * them. release may be NULL: values are then never released.
 */
HT_API ht_table* ht_open_with_options(uint32_t initial_buckets, ht_release_fn release,
                                      uint32_t options);

/* Returns the value stored under key (the pointer given to ht_add, not a
 * copy), or NULL when there is none. A stored NULL value also reads NULL. */
HT_API void* ht_get(ht_table* t, const char* key);

/* Adds an entry; HT_OK, or a negative status with the table unchanged and
 * the value not taken. */
HT_API int32_t ht_add(ht_table* t, const char* key, void* value);

/* Removes the entry of key and releases its value; HT_OK or a negative status. */
HT_API int32_t ht_delete(ht_table* t, const char* key);

/* Returns the number of entries; 0 for a NULL table. */
HT_API uint32_t ht_get_number_of_elements(ht_table* t);

/* Releases every value left, then the table itself. NULL is ignored. */
HT_API void ht_close(ht_table* t);

#ifdef __cplusplus
}
#endif

#endif
