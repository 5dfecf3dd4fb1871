#include "string_hash.h"

#include <string.h>

#define HK_PRIME_1 0x9E3779B185EBCA87ull
#define HK_PRIME_2 0xC2B2AE3D27D4EB4Full

static uint64_t rotate_left(uint64_t v, unsigned bits)
{
    return (v << bits) | (v >> (64 - bits));
}

/* memcpy keeps unaligned reads legal; compilers turn it into one load. */
static uint64_t load_word(const unsigned char* p)
{
    uint64_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

/* The rotation carries the high bits of each word down before the next one
 * is mixed in; a multiply alone only moves bits upwards. */
static uint64_t mix_word(uint64_t h, uint64_t w)
{
    return rotate_left(h ^ (w * HK_PRIME_2), 31) * HK_PRIME_1;
}

/* Final avalanche, so that the low bits used as slot index depend on every
 * input bit. */
static uint64_t finish(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

uint64_t hk_string_hash(const char* s, size_t len)
{
    const unsigned char* p = (const unsigned char*)s;
    uint64_t h = HK_PRIME_1 ^ ((uint64_t)len * HK_PRIME_2);
    size_t rest = len;
    uint64_t tail = 0;

    while (rest >= sizeof(uint64_t)) {
        h = mix_word(h, load_word(p));
        p += sizeof(uint64_t);
        rest -= sizeof(uint64_t);
    }
    if (rest > 0) {
        memcpy(&tail, p, rest);
        h = mix_word(h, tail);
    }
    h = finish(h);
    return h != 0 ? h : 1;
}
