/* The record of each entry: what the named object is, so that
 * any process of the user finds it again (and a tool can list it) from the
 * entry alone. An entry of page-file memory is that memory, its record in
 * the 64 KiB block after it. The record of an object over a file names the
 * file by device and inode and, for openers that have no descriptor of it,
 * by its path; it is the entry's extended attribute NF_RECORD_ATTRIBUTE,
 * the entry itself empty, where the file system keeps attributes of users,
 * and otherwise the entry's bytes.
 *
 * In the machine's byte order, at the offsets NF_RECORD_AT_: 8 bytes of
 * magic (NF_RECORD_MAGIC, its version in it), then kind and protection (4
 * bytes each), size, device and inode (8 each), the length of the path (4),
 * 4 bytes of 0, and the path without a NUL. */
#ifndef NF_RECORD_H
#define NF_RECORD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NF_RECORD_HEADER_SIZE 48
#define NF_RECORD_PATH_MAX 4096
#define NF_RECORD_SIZE_MAX (NF_RECORD_HEADER_SIZE + NF_RECORD_PATH_MAX)

/* Eight bytes that no other file starts its record with, the version at
 * NF_RECORD_AT_VERSION. The version moves whenever what a record holds, or
 * where it is kept, does: a reader of another version refuses the entry
 * instead of misreading it. 3: the record of an object over a file is the
 * entry's attribute. */
#define NF_RECORD_MAGIC "mm_map\x03\n"
#define NF_RECORD_MAGIC_SIZE 8

enum {
    NF_RECORD_AT_VERSION = 6,
    NF_RECORD_AT_KIND = 8,
    NF_RECORD_AT_PROTECT = 12,
    NF_RECORD_AT_SIZE = 16,
    NF_RECORD_AT_DEVICE = 24,
    NF_RECORD_AT_INODE = 32,
    NF_RECORD_AT_PATH_LENGTH = 40,
    NF_RECORD_AT_PATH = NF_RECORD_HEADER_SIZE
};

/* Memory ends at a multiple of this before its record: no view of the
 * memory, whatever the page size, reaches the record. */
#define NF_RECORD_MEMORY_ALIGNMENT 65536u

enum nf_record_kind { NF_RECORD_MEMORY = 1, NF_RECORD_FILE = 2 };

/* Bytes of a file on tmpfs take a page however few they are, allocated,
 * zeroed and freed again for each object; the attribute takes none. */
#define NF_RECORD_ATTRIBUTE "user.mm_map.record"

/* The protections an object is made with (Windows' PAGE_ values). */
#define NF_RECORD_READONLY 2u
#define NF_RECORD_READWRITE 4u

struct nf_record {
    enum nf_record_kind kind;
    uint32_t protect;
    uint64_t size;   /* of the object */
    uint64_t device; /* of the file; 0 for memory */
    uint64_t inode;
    const char* path; /* path_length bytes, no NUL; none for memory */
    size_t path_length;
};

/* Where in an entry the record of an object of this kind and size starts. */
uint64_t nf_record_offset(enum nf_record_kind kind, uint64_t size);

/* The bytes of an entry that keeps the record in them, record included. */
uint64_t nf_record_entry_size(const struct nf_record* record);

/* The record's bytes, returning how many. */
size_t nf_record_encode(const struct nf_record* record, unsigned char bytes[NF_RECORD_SIZE_MAX]);

/* The record of an entry of entry_size bytes open at fd, its path pointing
 * into bytes; 0 when the entry holds none that this version knows. That of
 * an empty entry is its attribute. */
int nf_record_read(int fd, uint64_t entry_size, unsigned char bytes[NF_RECORD_SIZE_MAX],
                   struct nf_record* record);

#ifdef __cplusplus
}
#endif

#endif
