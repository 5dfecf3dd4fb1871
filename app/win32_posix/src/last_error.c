#include "last_error.h"

#include <errno.h>

/* Per thread, as on Windows: a call on one thread never changes what
 * another thread reads back. */
static _Thread_local DWORD last_error;

DWORD WINAPI GetLastError(void) {
    return last_error;
}

void WINAPI SetLastError(DWORD code) {
    last_error = code;
}

BOOL w32p_fail(DWORD code) {
    last_error = code;
    return FALSE;
}

void* w32p_fail_null(DWORD code) {
    last_error = code;
    return NULL;
}

/* ENOENT reads as a missing file: Linux says the same for a missing
 * directory, and only a caller that has the path can tell the two apart. */
DWORD w32p_error_from_errno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}
