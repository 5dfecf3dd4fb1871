/*
 * The 64-bit string hash of the table. It lives in this header, inline,
 * because it is most of the cost of a lookup and a call into it would be
 * paid on every one.
 *
 * Built on a folded 64x64->128-bit multiply: each multiply mixes 16 bytes of
 * input at once, and keys of up to 16 bytes are read with a few overlapping
 * loads instead of a byte loop.
 */
#ifndef HASHKIT_STRING_HASH_H
#define HASHKIT_STRING_HASH_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* The first three primes of wyhash's default secret (Wang Yi's public-domain
 * hash, versions 3 and 4), whose folded multiply and short-key loads this
 * follows. Each has 32 of its 64 bits set, so that an operand xor-ed with one
 * is dense even for a zero or sparse key, and the product keeps its bits. */
#define HT_HASH_K0 0xA0761D6478BD642Full
#define HT_HASH_K1 0xE7037ED1A0B428DBull
#define HT_HASH_K2 0x8EBC6AF09C88C6E3ull

/* The high and low halves of a * b, xor-ed together. */
static inline uint64_t ht_fold_multiply(uint64_t a, uint64_t b)
{
#if defined(__SIZEOF_INT128__)
    __uint128_t r = (__uint128_t)a * b;
    return (uint64_t)r ^ (uint64_t)(r >> 64);
#else
    /* 32-bit targets have no 128-bit type: four 32x32 products instead. */
    uint64_t a_hi = a >> 32, a_lo = (uint32_t)a;
    uint64_t b_hi = b >> 32, b_lo = (uint32_t)b;
    uint64_t hi_hi = a_hi * b_hi, hi_lo = a_hi * b_lo, lo_hi = a_lo * b_hi, lo_lo = a_lo * b_lo;
    uint64_t mid = (lo_lo >> 32) + (uint32_t)hi_lo + (uint32_t)lo_hi;
    uint64_t lo = (mid << 32) | (uint32_t)lo_lo;
    uint64_t hi = hi_hi + (hi_lo >> 32) + (lo_hi >> 32) + (mid >> 32);
    return lo ^ hi;
#endif
}

/* memcpy keeps unaligned reads legal; compilers make it one load. */
static inline uint64_t ht_read64(const unsigned char* p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

static inline uint64_t ht_read32(const unsigned char* p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

/* 64-bit hash of len bytes at s; never 0, so that 0 can mark an empty slot. */
static inline uint64_t ht_string_hash(const char* s, size_t len)
{
    const unsigned char* p = (const unsigned char*)s;
    uint64_t seed = HT_HASH_K0 ^ len;
    uint64_t chain = 0;
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t h;

    if (len <= 16) {
        if (len >= 4) {
            /* Two pairs of 4-byte loads from both ends cover 4 to 16 bytes,
             * overlapping where the key is shorter. */
            size_t step = (len >> 3) << 2;
            a = (ht_read32(p) << 32) | ht_read32(p + step);
            b = (ht_read32(p + len - 4) << 32) | ht_read32(p + len - 4 - step);
        } else if (len > 0) {
            a = ((uint64_t)p[0] << 16) | ((uint64_t)p[len >> 1] << 8) | p[len - 1];
        }
    } else {
        const unsigned char* end = p + len;
        chain = seed;
        while (end - p > 16) {
            chain = ht_fold_multiply(ht_read64(p) ^ HT_HASH_K1, ht_read64(p + 8) ^ chain);
            p += 16;
        }
        /* The last 16 bytes, overlapping the block before when the length is
         * no multiple of 16. Mixed apart from the chain, so that keys of up to
         * 32 bytes cost two multiplies side by side rather than in a row. */
        a = ht_read64(end - 16);
        b = ht_read64(end - 8);
    }
    h = chain ^ ht_fold_multiply(a ^ HT_HASH_K2, b ^ seed);
    return h != 0 ? h : 1;
}

#endif
