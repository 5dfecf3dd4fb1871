#ifndef HASHKIT_STRING_HASH_H
#define HASHKIT_STRING_HASH_H

#include <stddef.h>
#include <stdint.h>

/* 64-bit hash of len bytes at s; never 0, so that 0 can mark an empty slot. */
uint64_t hk_string_hash(const char* s, size_t len);

#endif
