#include "last_error.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define LAST_ERROR_NOTE_MAX 512

/* Per thread, as on Windows: a call on one thread never changes what
 * another thread reads back. */
static _Thread_local DWORD last_error;

/* A note is armed until the next failure: it stays only with a failure of
 * its own code, so that it never explains another one. */
static _Thread_local struct {
    DWORD code;
    BOOL armed;
    char text[LAST_ERROR_NOTE_MAX];
} note;

DWORD WINAPI GetLastError(void)
{
    return last_error;
}

void WINAPI SetLastError(DWORD code)
{
    last_error = code;
    note.text[0] = '\0';
    note.armed = FALSE;
}

static void set_failure(DWORD code)
{
    last_error = code;
    if (!note.armed || note.code != code)
        note.text[0] = '\0';
    note.armed = FALSE;
}

BOOL w32p_fail(DWORD code)
{
    set_failure(code);
    return FALSE;
}

void* w32p_fail_null(DWORD code)
{
    set_failure(code);
    return NULL;
}

void w32p_error_note(DWORD code, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    /* Ended as the system's texts are, even when cut short. */
    vsnprintf(note.text, sizeof note.text - 2, format, arguments);
    va_end(arguments);
    strcat(note.text, "\r\n");
    note.code = code;
    note.armed = TRUE;
}

const char* w32p_error_noted_text(DWORD code)
{
    return note.text[0] != '\0' && !note.armed && note.code == code && last_error == code
               ? note.text
               : NULL;
}

/* ENOENT reads as a missing file: Linux says the same for a missing
 * directory, and only a caller that has the path can tell the two apart. */
DWORD w32p_error_from_errno(int error)
{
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
