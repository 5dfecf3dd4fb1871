#include "open_rules.h"

#include "mem_map_capi.h"
#include "sysident.h"

DWORD open_rules_file_access(uint32_t mode)
{
    return (mode & MMAP_MODE_WRITE) ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
}

DWORD open_rules_file_sharing(uint32_t mode)
{
    if (!(mode & MMAP_MODE_SHARED))
        return 0;
    return (mode & MMAP_MODE_WRITE) ? (FILE_SHARE_READ | FILE_SHARE_WRITE) : FILE_SHARE_READ;
}

DWORD open_rules_file_creation(uint32_t mode)
{
    return (mode & MMAP_MODE_READ) ? OPEN_EXISTING : OPEN_ALWAYS;
}

DWORD open_rules_page_protection(uint32_t mode)
{
    if (mode & MMAP_MODE_WRITE)
        return PAGE_READWRITE;
    if (mode & MMAP_MODE_READ)
        return PAGE_READONLY;
    return 0;
}

DWORD open_rules_view_access(uint32_t mode)
{
    DWORD access = 0;
    if (mode & MMAP_MODE_READ)
        access |= FILE_MAP_READ;
    if (mode & MMAP_MODE_WRITE)
        access |= FILE_MAP_WRITE;
    return access;
}

// A name can be refused while the mapping itself could be had: a name in
// Global\ without the right to create objects there, a name that an object
// of another type holds. The view this process asked for is still worth having,
// so the mapping is made again without the name. On Windows Me, Windows 11
// and Server 2016 or later the library has always failed instead, and callers
// there rely on a name that cannot be had being an error; they keep that.
bool open_rules_retry_without_name(int32_t os_type)
{
    return os_type != OS_TYPE_WINDOWS_ME && os_type != OS_TYPE_WINDOWS_11 &&
           os_type != OS_TYPE_WINDOWS_SERVER_2016;
}
