/* A hash under which every key of even length collides with every other,
 * and so does every key of odd length: a table built with it must tell its
 * keys apart by their lengths and bytes alone. */
#ifndef HASHKIT_COLLIDING_HASH_H
#define HASHKIT_COLLIDING_HASH_H

#include <stddef.h>
#include <stdint.h>

static inline uint64_t ht_colliding_hash(const char* key, size_t length)
{
    (void)key;
    return 1 + (length & 1);
}

#endif
