#include "named_records.h"

#include <errno.h>
#include <string.h>

#include "last_error.h"
#include "sys_calls.h"

/* Eight bytes that no other file starts its record with, the version in
 * them. */
#define RECORD_MAGIC "mm_map\x02\n"
#define RECORD_MAGIC_SIZE 8
#define RECORD_HEADER_SIZE 48
/* Memory ends at a multiple of this before its record: no view of the
 * memory, whatever the page size, reaches the record. */
#define RECORD_MEMORY_ALIGNMENT 65536u

/* Header fields, in the machine's byte order. */
enum {
    RECORD_AT_KIND = 8,
    RECORD_AT_PROTECT = 12,
    RECORD_AT_SIZE = 16,
    RECORD_AT_DEVICE = 24,
    RECORD_AT_INODE = 32,
    RECORD_AT_PATH_LENGTH = 40,
    RECORD_AT_PATH = RECORD_HEADER_SIZE
};

uint64_t w32p_record_offset(const struct w32p_record* record)
{
    if (record->kind == W32P_RECORD_FILE)
        return 0;
    return (record->size + RECORD_MEMORY_ALIGNMENT - 1) / RECORD_MEMORY_ALIGNMENT *
           RECORD_MEMORY_ALIGNMENT;
}

uint64_t w32p_record_entry_size(const struct w32p_record* record)
{
    return w32p_record_offset(record) + RECORD_HEADER_SIZE + strlen(record->path);
}

static void put32(unsigned char* at, uint32_t value)
{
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

static size_t record_encode(const struct w32p_record* record, unsigned char* out)
{
    size_t path_length = strlen(record->path);
    memset(out, 0, RECORD_HEADER_SIZE);
    memcpy(out, RECORD_MAGIC, RECORD_MAGIC_SIZE);
    put32(out + RECORD_AT_KIND, (uint32_t)record->kind);
    put32(out + RECORD_AT_PROTECT, record->protect);
    put64(out + RECORD_AT_SIZE, record->size);
    put64(out + RECORD_AT_DEVICE, record->device);
    put64(out + RECORD_AT_INODE, record->inode);
    put32(out + RECORD_AT_PATH_LENGTH, (uint32_t)path_length);
    memcpy(out + RECORD_AT_PATH, record->path, path_length);
    return RECORD_HEADER_SIZE + path_length;
}

static DWORD write_at(int fd, const unsigned char* bytes, size_t length, uint64_t offset)
{
    ssize_t written = w32p_sys_pwrite(fd, bytes, length, (off_t)offset);
    if (written == (ssize_t)length)
        return 0;
    return written < 0 ? w32p_error_from_errno(errno) : ERROR_DISK_FULL;
}

DWORD w32p_record_write(int fd, const struct w32p_record* record)
{
    unsigned char bytes[RECORD_HEADER_SIZE + W32P_RECORD_PATH_MAX];
    size_t length = record_encode(record, bytes);
    return write_at(fd, bytes, length, w32p_record_offset(record));
}

/* The record is the last thing in its entry and starts at a multiple of
 * the alignment, never more than a header and a path from the end. */
BOOL w32p_record_read(int fd, uint64_t entry_size, struct w32p_record* record)
{
    if (entry_size < RECORD_HEADER_SIZE)
        return FALSE;
    uint64_t offset = (entry_size - RECORD_HEADER_SIZE) / RECORD_MEMORY_ALIGNMENT *
                      RECORD_MEMORY_ALIGNMENT;
    size_t length = (size_t)(entry_size - offset);
    unsigned char bytes[RECORD_HEADER_SIZE + W32P_RECORD_PATH_MAX];
    if (length > sizeof bytes ||
        w32p_sys_pread(fd, bytes, length, (off_t)offset) != (ssize_t)length ||
        memcmp(bytes, RECORD_MAGIC, RECORD_MAGIC_SIZE) != 0) {
        return FALSE;
    }
    uint32_t path_length = get32(bytes + RECORD_AT_PATH_LENGTH);
    record->kind = (enum w32p_record_kind)get32(bytes + RECORD_AT_KIND);
    record->protect = get32(bytes + RECORD_AT_PROTECT);
    record->size = get64(bytes + RECORD_AT_SIZE);
    record->device = get64(bytes + RECORD_AT_DEVICE);
    record->inode = get64(bytes + RECORD_AT_INODE);
    if (RECORD_HEADER_SIZE + (size_t)path_length != length)
        return FALSE;
    memcpy(record->path, bytes + RECORD_AT_PATH, path_length);
    record->path[path_length] = '\0';
    BOOL known_kind = record->kind == W32P_RECORD_MEMORY || record->kind == W32P_RECORD_FILE;
    BOOL known_protect = record->protect == PAGE_READONLY || record->protect == PAGE_READWRITE;
    return known_kind && known_protect && w32p_record_offset(record) == offset &&
           strlen(record->path) == path_length;
}
