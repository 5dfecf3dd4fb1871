/*
 * Turns objects into handle values and back through an array of slots that grows on demand and
 * reuses closed slots through a free list. One lock guards the array, its counts and the list, and
 * growth may move the array, so a slot pointer holds only while that lock is held. Inserting hands
 * the object's first reference to a slot, and lookups check a value and reach the object under the
 * lock. Closing empties the slot under the lock but runs the object's own close and destroy
 * functions after giving it back.
 */
#include "handle_table.h"

#include <stdint.h>

#include "cancel_hold.h"
#include "fork_guard.h"
#include "last_error.h"
#include "lock_word.h"
#include "memory.h"
#include "one_thread.h"

/* value = generation | slot index + 1 | two zero bits. The zero low bits
 * keep every handle apart from INVALID_HANDLE_VALUE (all bits set) and the
 * +1 keeps it apart from NULL. */
#define HANDLE_TAG_BITS 2
#define HANDLE_INDEX_BITS 20
/* Also the mask of the index field: the highest index, 1048574, is stored as 1048575 and still
   fits its 20 bits. */
#define HANDLE_MAX_SLOTS ((1u << HANDLE_INDEX_BITS) - 1)
#define HANDLE_GENERATION_SHIFT (HANDLE_INDEX_BITS + HANDLE_TAG_BITS)
#define HANDLE_GENERATION_MASK (UINTPTR_MAX >> HANDLE_GENERATION_SHIFT)
#define HANDLE_NO_SLOT UINT32_MAX

/* The generation outlives the object and carries over to the slot's next one; next_free means
   something only while the slot is on the free list. */
struct handle_slot {
    struct w32p_object* object; /* NULL while free */
    uintptr_t generation;
    uint32_t next_free;
};

static int32_t table_lock = W32P_LOCK_FREE;
static struct handle_slot* slots;
static uint32_t slot_count;
static uint32_t slot_capacity;
static uint32_t free_head = HANDLE_NO_SLOT;

__attribute__((constructor)) static void keep_table_across_fork(void)
{
    w32p_lock_across_fork(&table_lock);
    w32p_fork_guard_install();
}

/* Index 0 with generation 1 gives 0x400004; index 5 with generation 2 gives 0x800018. */
static HANDLE handle_encode(uint32_t index, uintptr_t generation)
{
    return (HANDLE)((generation << HANDLE_GENERATION_SHIFT) |
                    ((uintptr_t)(index + 1) << HANDLE_TAG_BITS));
}

/* The slot a value names while that slot still holds the object it was
 * made for, or NULL. Called with the table locked. */
static struct handle_slot* handle_slot_of(HANDLE handle)
{
    uintptr_t value = (uintptr_t)handle;
    if ((value & ((1u << HANDLE_TAG_BITS) - 1)) != 0)
        return NULL;
    uint32_t index_plus_one = (uint32_t)((value >> HANDLE_TAG_BITS) & HANDLE_MAX_SLOTS);
    /* Zero is what NULL decodes to. Entries past slot_count were never handed out and hold nothing
       set, so they must not be read. */
    if (index_plus_one == 0 || index_plus_one > slot_count)
        return NULL;
    struct handle_slot* slot = &slots[index_plus_one - 1];
    /* A free slot already carries its next generation, which a made-up value could match, hence
       the test for an object too. */
    if (slot->object == NULL || slot->generation != value >> HANDLE_GENERATION_SHIFT)
        return NULL;
    return slot;
}

/* Called with the table locked, which must last until the caller has stored an object in the slot:
   until then it is neither free nor filled. */
static uint32_t handle_take_slot(void)
{
    if (free_head != HANDLE_NO_SLOT) {
        uint32_t index = free_head;
        free_head = slots[index].next_free;
        return index;
    }
    if (slot_count == slot_capacity) {
        if (slot_capacity == HANDLE_MAX_SLOTS)
            return HANDLE_NO_SLOT;
        /* Capacity runs 64, 128 and so on to 524288; the next doubling, 1048576, is cut to
           1048575. */
        uint32_t capacity = slot_capacity == 0 ? 64 : slot_capacity * 2;
        if (capacity > HANDLE_MAX_SLOTS)
            capacity = HANDLE_MAX_SLOTS;
        struct handle_slot* grown = w32p_realloc(slots, capacity * sizeof *grown);
        if (grown == NULL)
            return HANDLE_NO_SLOT;
        slots = grown;
        slot_capacity = capacity;
    }
    slots[slot_count].generation = 1;
    return slot_count++;
}

void w32p_object_init(struct w32p_object* object, enum w32p_object_kind kind,
                      void (*destroy)(struct w32p_object* object))
{
    object->kind = kind;
    object->references = 1;
    object->destroy = destroy;
    /* A type that needs a close function sets it after this call, as file_new does. */
    object->close = NULL;
}

HANDLE w32p_handle_insert(struct w32p_object* object)
{
    w32p_lock_take(&table_lock, W32P_LOCK_TABLE_SPINS);
    uint32_t index = handle_take_slot();
    HANDLE handle = NULL;
    if (index != HANDLE_NO_SLOT) {
        /* The reference from w32p_object_init passes to the slot, so the count is not raised here. */
        slots[index].object = object;
        handle = handle_encode(index, slots[index].generation);
    }
    w32p_lock_give(&table_lock);
    if (handle == NULL)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

BOOL w32p_handle_look(HANDLE handle, enum w32p_object_kind kind,
                      void (*look)(struct w32p_object* object, void* context), void* context)
{
    w32p_lock_take(&table_lock, W32P_LOCK_TABLE_SPINS);
    struct handle_slot* slot = handle_slot_of(handle);
    BOOL found = slot != NULL && slot->object->kind == kind;
    if (found)
        look(slot->object, context);
    w32p_lock_give(&table_lock);
    if (!found)
        SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

static void take_reference(struct w32p_object* object, void* context)
{
    /* Under the table's lock the handle's own reference is still there, so the count never rises
       from zero. */
    w32p_count_add(&object->references, 1);
    *(struct w32p_object**)context = object;
}

struct w32p_object* w32p_handle_use(HANDLE handle, enum w32p_object_kind kind)
{
    struct w32p_object* object = NULL;
    w32p_handle_look(handle, kind, take_reference, &object);
    return object;
}

/* Counted without the table's lock: a holder of a reference needs no slot
 * to take or give one. */
void w32p_object_retain(struct w32p_object* object)
{
    w32p_count_add(&object->references, 1);
}

void w32p_object_release(struct w32p_object* object)
{
    /* The last release destroys the object, so a caller must not touch it after giving up its
       reference. */
    if (w32p_count_add(&object->references, -1) == 0)
        object->destroy(object);
}

static BOOL close_handle(HANDLE object)
{
    /* The value is also the current-process pseudo-handle, which Windows
     * lets one close without effect. */
    if (object == INVALID_HANDLE_VALUE)
        return TRUE;
    struct w32p_object* closed = NULL;
    BOOL outlived = FALSE;
    w32p_lock_take(&table_lock, W32P_LOCK_TABLE_SPINS);
    struct handle_slot* slot = handle_slot_of(object);
    if (slot != NULL) {
        closed = slot->object;
        /* Other holders may let go right after this read; the handle's reference, kept until the
           release below, still keeps the object alive for its close function. */
        outlived = __atomic_load_n(&closed->references, __ATOMIC_RELAXED) > 1;
        slot->object = NULL;
        /* Makes the closed value stale: after 0x400004 the same slot next gives 0x800004. Zero is
           skipped when the generation wraps. */
        slot->generation = (slot->generation + 1) & HANDLE_GENERATION_MASK;
        if (slot->generation == 0)
            slot->generation = 1;
        slot->next_free = free_head;
        free_head = (uint32_t)(slot - slots);
    }
    w32p_lock_give(&table_lock);
    if (closed == NULL)
        return w32p_fail(ERROR_INVALID_HANDLE);
    /* Without other references no one can take a new one: the destroy then
     * ends everything. */
    if (outlived && closed->close != NULL)
        closed->close(closed);
    w32p_object_release(closed);
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE object)
{
    /* A thread cancelled between emptying the slot and the release would leave an object that no
       handle names any more. */
    int cancel_state = w32p_cancel_hold_off();
    BOOL closed = close_handle(object);
    w32p_cancel_allow_again(cancel_state);
    return closed;
}
