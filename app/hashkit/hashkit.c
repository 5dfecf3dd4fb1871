/*
 * Open addressing with linear probing over one array of slots. Each slot
 * caches the key's 64-bit hash, so a probe compares strings only when the
 * hashes agree, and growing never hashes a key again. Deletion shifts later
 * entries of the same run back instead of leaving tombstones, so misses stop
 * at the first empty slot however many deletes came before.
 *
 * A slot also keeps its key's length: a probe whose hash agrees then
 * compares the two keys a word at a time, inline, instead of calling strcmp,
 * and both are known to be that long, so no read goes past either.
 *
 * A new table uses a few slots inside its own allocation and takes the
 * asked-for number from the heap only when those fill; one copied key of
 * modest length lives there too. A table that lives for one entry or two,
 * as many do, then costs one small allocation in all.
 */
#include "hashkit.h"

#include "string_hash.h"

#include <stdlib.h>
#include <string.h>

/* Tests give the table a hash of their own, under which keys collide. */
#ifndef HT_KEY_HASH
#define HT_KEY_HASH ht_string_hash
#endif

#define HT_MIN_SLOTS 8u
#define HT_INLINE_SLOTS 8u
#define HT_MAX_SLOTS ((size_t)1 << 31)
/* Room for a path of usual length with its terminator. */
#define HT_INLINE_KEY_BYTES 128u

typedef struct ht_slot {
    uint64_t hash; /* 0: empty */
    size_t length; /* of key, without its terminator */
    const char* key;
    void* value;
} ht_slot;

struct ht_table {
    ht_slot* slots; /* inline_slots, or from the heap */
    size_t mask;    /* number of slots - 1 */
    size_t asked;   /* slots taken at the first growth */
    uint32_t count;
    uint32_t options;
    ht_release_fn release;
    int inline_key_taken;
    ht_slot inline_slots[HT_INLINE_SLOTS];
    char inline_key[HT_INLINE_KEY_BYTES];
};

static ht_slot* allocate_slots(size_t n)
{
    if (n > SIZE_MAX / sizeof(ht_slot))
        return NULL;
    return (ht_slot*)calloc(n, sizeof(ht_slot));
}

/* Whether the first length bytes of a and b agree; both hold that many. */
static inline int same_bytes(const char* a, const char* b, size_t length)
{
    const unsigned char* p = (const unsigned char*)a;
    const unsigned char* q = (const unsigned char*)b;
    size_t i;

    if (length >= 8) {
        for (i = 0; i + 8 < length; i += 8) {
            if (ht_read64(p + i) != ht_read64(q + i))
                return 0;
        }
        /* The last word overlaps the one before when length is no multiple of 8. */
        return ht_read64(p + length - 8) == ht_read64(q + length - 8);
    }
    if (length >= 4)
        return ht_read32(p) == ht_read32(q) &&
               ht_read32(p + length - 4) == ht_read32(q + length - 4);
    for (i = 0; i < length; i++) {
        if (p[i] != q[i])
            return 0;
    }
    return 1;
}

/* Index of the slot holding key, or of the empty slot where it would go.
 * Half the slots at most are used, so an empty one is always reached. */
static inline size_t find_slot(const ht_table* t, const char* key, size_t length, uint64_t hash)
{
    size_t i = (size_t)hash & t->mask;
    for (;;) {
        const ht_slot* s = &t->slots[i];
        if (s->hash == hash && s->length == length && same_bytes(s->key, key, length))
            return i;
        if (s->hash == 0)
            return i;
        i = (i + 1) & t->mask;
    }
}

static size_t find_empty(const ht_slot* slots, size_t mask, uint64_t hash)
{
    size_t i = (size_t)hash & mask;
    while (slots[i].hash != 0)
        i = (i + 1) & mask;
    return i;
}

static int grow(ht_table* t)
{
    size_t old_n = t->mask + 1;
    size_t new_n = old_n * 2 > t->asked ? old_n * 2 : t->asked;
    ht_slot* fresh;
    size_t i;

    if (new_n > HT_MAX_SLOTS)
        return HT_ERR_NO_MEMORY;
    fresh = allocate_slots(new_n);
    if (fresh == NULL)
        return HT_ERR_NO_MEMORY;
    for (i = 0; i < old_n; i++) {
        const ht_slot* s = &t->slots[i];
        if (s->hash != 0)
            fresh[find_empty(fresh, new_n - 1, s->hash)] = *s;
    }
    if (t->slots != t->inline_slots)
        free(t->slots);
    t->slots = fresh;
    t->mask = new_n - 1;
    return HT_OK;
}

static int needs_growth(const ht_table* t)
{
    return (size_t)t->count + 1 > (t->mask + 1) / 2;
}

/* The table's own copy of key, inside the table while that room is free. */
static char* copy_key(ht_table* t, const char* key, size_t len)
{
    char* copy;
    if (!t->inline_key_taken && len < sizeof t->inline_key) {
        copy = t->inline_key;
        t->inline_key_taken = 1;
    } else {
        copy = (char*)malloc(len + 1);
        if (copy == NULL)
            return NULL;
    }
    memcpy(copy, key, len + 1);
    return copy;
}

/* NULL, as free takes it, for a table that copies no keys. */
static void free_key_copy(ht_table* t, const char* copy)
{
    if (copy == t->inline_key)
        t->inline_key_taken = 0;
    else
        free((char*)copy);
}

static void give_up_entry(ht_table* t, const ht_slot* s)
{
    if (t->options & HT_OPTION_COPY_KEYS)
        free_key_copy(t, s->key);
    if (t->release != NULL)
        t->release(s->value);
}

ht_table* ht_open_with_options(uint32_t initial_buckets, ht_release_fn release, uint32_t options)
{
    size_t n = HT_MIN_SLOTS;
    ht_table* t;

    if ((options & ~HT_OPTION_COPY_KEYS) != 0 || (size_t)initial_buckets > HT_MAX_SLOTS)
        return NULL;
    while (n < initial_buckets)
        n *= 2;
    /* Only the slots need clearing; calloc would clear the rest too, and
     * some C libraries serve it more slowly than malloc. */
    t = (ht_table*)malloc(sizeof *t);
    if (t == NULL)
        return NULL;
    memset(t->inline_slots, 0, sizeof t->inline_slots);
    t->slots = t->inline_slots;
    t->mask = HT_INLINE_SLOTS - 1;
    t->asked = n;
    t->count = 0;
    t->options = options;
    t->release = release;
    t->inline_key_taken = 0;
    return t;
}

void* ht_get(ht_table* t, const char* key)
{
    size_t length;
    const ht_slot* s;

    /* An empty table, as the first lookup in a new one is, needs no hash. */
    if (t == NULL || key == NULL || t->count == 0)
        return NULL;
    length = strlen(key);
    s = &t->slots[find_slot(t, key, length, HT_KEY_HASH(key, length))];
    return s->hash != 0 ? s->value : NULL;
}

int32_t ht_add(ht_table* t, const char* key, void* value)
{
    size_t len;
    uint64_t hash;
    size_t i;
    char* copy = NULL;

    if (t == NULL || key == NULL)
        return HT_ERR_INVALID_ARGUMENT;
    len = strlen(key);
    hash = HT_KEY_HASH(key, len);
    i = find_slot(t, key, len, hash);
    if (t->slots[i].hash != 0)
        return HT_ERR_EXISTS;
    /* The copy comes first: growing cannot be undone, a failed copy can. */
    if (t->options & HT_OPTION_COPY_KEYS) {
        copy = copy_key(t, key, len);
        if (copy == NULL)
            return HT_ERR_NO_MEMORY;
        key = copy;
    }
    if (needs_growth(t)) {
        if (grow(t) != HT_OK) {
            free_key_copy(t, copy);
            return HT_ERR_NO_MEMORY;
        }
        i = find_empty(t->slots, t->mask, hash);
    }
    t->slots[i].hash = hash;
    t->slots[i].length = len;
    t->slots[i].key = key;
    t->slots[i].value = value;
    t->count++;
    return HT_OK;
}

int32_t ht_delete(ht_table* t, const char* key)
{
    size_t length;
    size_t hole;
    size_t j;
    ht_slot removed;

    if (t == NULL || key == NULL)
        return HT_ERR_INVALID_ARGUMENT;
    length = strlen(key);
    hole = find_slot(t, key, length, HT_KEY_HASH(key, length));
    if (t->slots[hole].hash == 0)
        return HT_ERR_NOT_FOUND;
    removed = t->slots[hole];
    /* An entry further along the run moves into the hole when the hole lies
     * between its home slot and where it sits; otherwise a probe from its
     * home would stop at the hole and miss it. */
    for (j = (hole + 1) & t->mask; t->slots[j].hash != 0; j = (j + 1) & t->mask) {
        size_t home = (size_t)t->slots[j].hash & t->mask;
        if (((j - home) & t->mask) >= ((j - hole) & t->mask)) {
            t->slots[hole] = t->slots[j];
            hole = j;
        }
    }
    memset(&t->slots[hole], 0, sizeof t->slots[hole]);
    t->count--;
    /* Released only once the table is consistent: release may look into it. */
    give_up_entry(t, &removed);
    return HT_OK;
}

uint32_t ht_get_number_of_elements(ht_table* t)
{
    return t != NULL ? t->count : 0;
}

void ht_close(ht_table* t)
{
    size_t i;

    if (t == NULL)
        return;
    for (i = 0; t->count > 0 && i <= t->mask; i++) {
        if (t->slots[i].hash != 0) {
            give_up_entry(t, &t->slots[i]);
            t->count--;
        }
    }
    if (t->slots != t->inline_slots)
        free(t->slots);
    free(t);
}
