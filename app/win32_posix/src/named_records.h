/* The record in each entry of a namespace directory, what the named object
 * is (named_format/record.h), read and written with the layer's system calls,
 * and their failures as Windows codes. */
#ifndef W32P_NAMED_RECORDS_H
#define W32P_NAMED_RECORDS_H

#include <stdint.h>

#include <windows.h>

#include "named_format/record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the record where its entry keeps it: 0, or a Windows code. */
DWORD w32p_record_write(int fd, const struct nf_record* record);

/* Writes the record of an object over a file as the entry's attribute
 * only if the entry has none yet: 0, EEXIST when it has, or another
 * errno. Of the openers that write at once, one alone writes it. */
int w32p_record_claim(int fd, const struct nf_record* record);

/* Whether an entry of entry_size bytes holds no record at all yet (its
 * maker is about to write it), as against one it cannot read. */
BOOL w32p_record_absent(int fd, uint64_t entry_size);

/* The record of an entry of entry_size bytes, its path pointing into bytes
 * and ended there with a NUL, so that the layer's calls take it as a path;
 * FALSE when the entry holds none. */
BOOL w32p_record_read(int fd, uint64_t entry_size, unsigned char bytes[NF_RECORD_SIZE_MAX + 1],
                      struct nf_record* record);

#ifdef __cplusplus
}
#endif

#endif
