/*
 * Turns a record into bytes and back, and computes where in an entry those bytes stand. Writers
 * take the offset and entry size from here and place the encoded bytes themselves; the reader
 * works the offset out from the entry's size alone, then accepts the record only if its own kind
 * and size lead to that same offset.
 */
#include "named_format/record.h"

#include <string.h>
#include <sys/xattr.h>
#include <unistd.h>

uint64_t nf_record_offset(enum nf_record_kind kind, uint64_t size)
{
    if (kind == NF_RECORD_FILE)
        return 0;
    /* Rounds up to whole blocks: size 1 and size 65536 both give 65536, 65537 gives 131072. */
    return (size + NF_RECORD_MEMORY_ALIGNMENT - 1) / NF_RECORD_MEMORY_ALIGNMENT *
           NF_RECORD_MEMORY_ALIGNMENT;
}

uint64_t nf_record_entry_size(const struct nf_record* record)
{
    return nf_record_offset(record->kind, record->size) + NF_RECORD_HEADER_SIZE +
           record->path_length;
}

static void put32(unsigned char* at, uint32_t value)
{
    /* Copied bytewise, as a byte pointer need not be aligned for the integer. */
    memcpy(at, &value, sizeof value);
}

static void put64(unsigned char* at, uint64_t value)
{
    memcpy(at, &value, sizeof value);
}

static uint32_t get32(const unsigned char* at)
{
    uint32_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

static uint64_t get64(const unsigned char* at)
{
    uint64_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

size_t nf_record_encode(const struct nf_record* record, unsigned char bytes[NF_RECORD_SIZE_MAX])
{
    /* Also zeroes the 4 unused bytes at 44, which no put below writes. */
    memset(bytes, 0, NF_RECORD_HEADER_SIZE);
    memcpy(bytes, NF_RECORD_MAGIC, NF_RECORD_MAGIC_SIZE);
    put32(bytes + NF_RECORD_AT_KIND, (uint32_t)record->kind);
    put32(bytes + NF_RECORD_AT_PROTECT, record->protect);
    put64(bytes + NF_RECORD_AT_SIZE, record->size);
    put64(bytes + NF_RECORD_AT_DEVICE, record->device);
    put64(bytes + NF_RECORD_AT_INODE, record->inode);
    put32(bytes + NF_RECORD_AT_PATH_LENGTH, (uint32_t)record->path_length);
    /* The caller keeps path_length within NF_RECORD_PATH_MAX; nothing here checks it. Memory may
       have no path pointer at all, hence the test. */
    if (record->path_length > 0)
        memcpy(bytes + NF_RECORD_AT_PATH, record->path, record->path_length);
    return NF_RECORD_HEADER_SIZE + record->path_length;
}

/* The bytes of the record, with the offset they stand at; -1 where there
 * are none. In the entry's bytes, the record is the last thing and starts
 * at a multiple of the alignment, never more than a header and a path from
 * the end. */
static ssize_t record_bytes(int fd, uint64_t entry_size, unsigned char bytes[NF_RECORD_SIZE_MAX],
                            uint64_t* offset)
{
    *offset = 0;
    /* fgetxattr gives -1 for a missing attribute and for one larger than the buffer. */
    if (entry_size == 0)
        return fgetxattr(fd, NF_RECORD_ATTRIBUTE, bytes, NF_RECORD_SIZE_MAX);
    /* Without this the unsigned subtraction below would wrap. */
    if (entry_size < NF_RECORD_HEADER_SIZE)
        return -1;
    *offset = (entry_size - NF_RECORD_HEADER_SIZE) / NF_RECORD_MEMORY_ALIGNMENT *
              NF_RECORD_MEMORY_ALIGNMENT;
    /* An entry of 131120 bytes gives offset 131072 and length 48, a header without a path. */
    size_t length = (size_t)(entry_size - *offset);
    if (length > NF_RECORD_SIZE_MAX || pread(fd, bytes, length, (off_t)*offset) != (ssize_t)length)
        return -1;
    return (ssize_t)length;
}

/* Only an object over a file has its record in an attribute. A path is a
 * name of the file system: it holds no NUL. */
int nf_record_read(int fd, uint64_t entry_size, unsigned char bytes[NF_RECORD_SIZE_MAX],
                   struct nf_record* record)
{
    uint64_t offset;
    ssize_t length = record_bytes(fd, entry_size, bytes, &offset);
    /* A failed read's -1 is caught here too, since the comparison is signed. */
    if (length < NF_RECORD_HEADER_SIZE || memcmp(bytes, NF_RECORD_MAGIC, NF_RECORD_MAGIC_SIZE) != 0)
        return 0;
    /* Fields are filled before they are checked, so after a 0 *record must not be used. */
    record->kind = (enum nf_record_kind)get32(bytes + NF_RECORD_AT_KIND);
    record->protect = get32(bytes + NF_RECORD_AT_PROTECT);
    record->size = get64(bytes + NF_RECORD_AT_SIZE);
    record->device = get64(bytes + NF_RECORD_AT_DEVICE);
    record->inode = get64(bytes + NF_RECORD_AT_INODE);
    /* Valid only as long as the caller's bytes are. */
    record->path = (const char*)bytes + NF_RECORD_AT_PATH;
    record->path_length = get32(bytes + NF_RECORD_AT_PATH_LENGTH);
    int known_kind = record->kind == NF_RECORD_FILE ||
                     (record->kind == NF_RECORD_MEMORY && entry_size > 0);
    int known_protect = record->protect == NF_RECORD_READONLY ||
                        record->protect == NF_RECORD_READWRITE;
    /* The length test comes before memchr and keeps it inside the bytes read; 64-bit arithmetic
       stops a huge path_length from wrapping to a match. */
    return known_kind && known_protect &&
           NF_RECORD_HEADER_SIZE + (uint64_t)record->path_length == (uint64_t)length &&
           nf_record_offset(record->kind, record->size) == offset &&
           memchr(record->path, '\0', record->path_length) == NULL;
}
