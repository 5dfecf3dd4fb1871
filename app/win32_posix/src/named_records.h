/* The record in each entry of a namespace directory, what the named object
 * is (named_format/record.h), as the layer keeps it: its path a string, and
 * read and written with the layer's system calls and codes. */
#ifndef W32P_NAMED_RECORDS_H
#define W32P_NAMED_RECORDS_H

#include <stdint.h>

#include <windows.h>

#include "named_format/record.h"

#ifdef __cplusplus
extern "C" {
#endif

#define W32P_RECORD_PATH_MAX NF_RECORD_PATH_MAX

enum w32p_record_kind { W32P_RECORD_MEMORY = NF_RECORD_MEMORY, W32P_RECORD_FILE = NF_RECORD_FILE };

struct w32p_record {
    enum w32p_record_kind kind;
    DWORD protect;   /* PAGE_READONLY or PAGE_READWRITE */
    uint64_t size;   /* of the object */
    uint64_t device; /* of the file; 0 for memory */
    uint64_t inode;
    char path[W32P_RECORD_PATH_MAX + 1]; /* "" for memory */
};

/* Where in its entry the record starts. */
uint64_t w32p_record_offset(const struct w32p_record* record);

/* Bytes of the entry, record included. */
uint64_t w32p_record_entry_size(const struct w32p_record* record);

/* Writes the record where its entry keeps it: 0, or a Windows code. */
DWORD w32p_record_write(int fd, const struct w32p_record* record);

/* The record of an entry of entry_size bytes; FALSE when it holds none. */
BOOL w32p_record_read(int fd, uint64_t entry_size, struct w32p_record* record);

#ifdef __cplusplus
}
#endif

#endif
