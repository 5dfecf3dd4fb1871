#include "named_records.h"

#include <errno.h>
#include <sys/xattr.h>

#include "last_error.h"
#include "sys_calls.h"

static DWORD write_at(int fd, const unsigned char* bytes, size_t length, uint64_t offset)
{
    ssize_t written = w32p_sys_pwrite(fd, bytes, length, (off_t)offset);
    if (written == (ssize_t)length)
        return 0;
    /* A short write sets no errno, so it gets a code of its own. */
    return written < 0 ? w32p_error_from_errno(errno) : ERROR_DISK_FULL;
}

/* The record of an object over a file goes in the entry's attribute,
 * which leaves the entry empty and grows no file; where the file system
 * keeps no attribute of users, or none that long, in its bytes. */
DWORD w32p_record_write(int fd, const struct nf_record* record)
{
    unsigned char bytes[NF_RECORD_SIZE_MAX];
    size_t length = nf_record_encode(record, bytes);
    if (record->kind == NF_RECORD_FILE) {
        if (w32p_sys_fsetxattr(fd, NF_RECORD_ATTRIBUTE, bytes, length, 0) == 0)
            return 0;
        if (errno != ENOTSUP && errno != E2BIG && errno != ENOSPC && errno != EDQUOT)
            return w32p_error_from_errno(errno);
    }
    return write_at(fd, bytes, length, nf_record_offset(record->kind, record->size));
}

int w32p_record_claim(int fd, const struct nf_record* record)
{
    unsigned char bytes[NF_RECORD_SIZE_MAX];
    size_t length = nf_record_encode(record, bytes);
    return w32p_sys_fsetxattr(fd, NF_RECORD_ATTRIBUTE, bytes, length, XATTR_CREATE) == 0 ? 0
                                                                                         : errno;
}

BOOL w32p_record_absent(int fd, uint64_t entry_size)
{
    return entry_size == 0 && fgetxattr(fd, NF_RECORD_ATTRIBUTE, NULL, 0) < 0 &&
           (errno == ENODATA || errno == ENOTSUP);
}

BOOL w32p_record_read(int fd, uint64_t entry_size, unsigned char bytes[NF_RECORD_SIZE_MAX + 1],
                      struct nf_record* record)
{
    if (!nf_record_read(fd, entry_size, bytes, record))
        return FALSE;
    bytes[(size_t)((const unsigned char*)record->path - bytes) + record->path_length] = '\0';
    return TRUE;
}
