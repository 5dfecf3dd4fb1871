#include "named_records.h"

#include <errno.h>
#include <string.h>

#include "last_error.h"
#include "sys_calls.h"

uint64_t w32p_record_offset(const struct w32p_record* record)
{
    return nf_record_offset((enum nf_record_kind)record->kind, record->size);
}

uint64_t w32p_record_entry_size(const struct w32p_record* record)
{
    return w32p_record_offset(record) + NF_RECORD_HEADER_SIZE + strlen(record->path);
}

static size_t record_encode(const struct w32p_record* record, unsigned char* bytes)
{
    struct nf_record spelled = {
        .kind = (enum nf_record_kind)record->kind,
        .protect = record->protect,
        .size = record->size,
        .device = record->device,
        .inode = record->inode,
        .path = record->path,
        .path_length = strlen(record->path),
    };
    return nf_record_encode(&spelled, bytes);
}

static DWORD write_at(int fd, const unsigned char* bytes, size_t length, uint64_t offset)
{
    ssize_t written = w32p_sys_pwrite(fd, bytes, length, (off_t)offset);
    if (written == (ssize_t)length)
        return 0;
    return written < 0 ? w32p_error_from_errno(errno) : ERROR_DISK_FULL;
}

/* The record of an object over a file goes in the entry's attribute,
 * which leaves the entry empty and grows no file; where the file system
 * keeps no attribute of users, or none that long, in its bytes. */
DWORD w32p_record_write(int fd, const struct w32p_record* record)
{
    unsigned char bytes[NF_RECORD_SIZE_MAX];
    size_t length = record_encode(record, bytes);
    if (record->kind == W32P_RECORD_FILE) {
        if (w32p_sys_fsetxattr(fd, NF_RECORD_ATTRIBUTE, bytes, length) == 0)
            return 0;
        if (errno != ENOTSUP && errno != E2BIG && errno != ENOSPC && errno != EDQUOT)
            return w32p_error_from_errno(errno);
    }
    return write_at(fd, bytes, length, w32p_record_offset(record));
}

BOOL w32p_record_read(int fd, uint64_t entry_size, struct w32p_record* record)
{
    unsigned char bytes[NF_RECORD_SIZE_MAX];
    struct nf_record spelled;
    if (!nf_record_read(fd, entry_size, bytes, &spelled))
        return FALSE;
    record->kind = (enum w32p_record_kind)spelled.kind;
    record->protect = spelled.protect;
    record->size = spelled.size;
    record->device = spelled.device;
    record->inode = spelled.inode;
    memcpy(record->path, spelled.path, spelled.path_length);
    record->path[spelled.path_length] = '\0';
    return TRUE;
}
