/* SHA-256, for file names of kernel names too long to be spelled out. */
#ifndef NF_SHA256_H
#define NF_SHA256_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NF_SHA256_SIZE 32

void nf_sha256(const void* data, size_t length, uint8_t digest[NF_SHA256_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
