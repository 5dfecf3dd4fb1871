#include "last_error.h"
#include "messages.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define LAST_ERROR_NOTE_MAX 512

/* Per thread, as on Windows: a call on one thread never changes what
 * another thread reads back. The code and the state of the note are read
 * and written by nearly every call, so they are reached at a fixed offset
 * from the thread pointer (initial-exec) rather than through a call that
 * finds the library's thread storage: a few bytes, which the C library keeps
 * room for also when the library is loaded late (dlopen). */
static _Thread_local struct {
    DWORD code;
    /* A note is armed until the next failure: it is kept only by a failure
     * of its own code, so that it never explains another one. */
    DWORD note_code;
    BOOL note_armed;
    BOOL note_kept;
} state __attribute__((tls_model("initial-exec")));

static _Thread_local char note_text[LAST_ERROR_NOTE_MAX];

DWORD WINAPI GetLastError(void)
{
    return state.code;
}

void WINAPI SetLastError(DWORD code)
{
    state.code = code;
    state.note_kept = FALSE;
    state.note_armed = FALSE;
}

static void set_failure(DWORD code)
{
    state.code = code;
    state.note_kept = state.note_armed && state.note_code == code;
    state.note_armed = FALSE;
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

void w32p_error_note(DWORD code, const char* detail, ...)
{
    /* The code's text up to its first ":", or without its ".\r\n", so
     * that a reader who knows the code's text finds the code again at the
     * start of the note, and a hint of the code's own text that the detail
     * may not bear out is left out. */
    const char* text = w32p_message_text(code);
    int opening = 0;
    if (text != NULL) {
        const char* colon = strchr(text, ':');
        opening = colon != NULL ? (int)(colon - text) : (int)strlen(text) - 3;
    }
    int length = snprintf(note_text, sizeof note_text, "%.*s: ", opening, text != NULL ? text : "");
    va_list arguments;
    va_start(arguments, detail);
    /* Ended as the system's texts are, even when cut short. */
    vsnprintf(note_text + length, sizeof note_text - (size_t)length - 3, detail, arguments);
    va_end(arguments);
    strcat(note_text, ".\r\n");
    state.note_code = code;
    state.note_armed = TRUE;
}

const char* w32p_error_noted_text(DWORD code)
{
    return state.note_kept && !state.note_armed && state.note_code == code && state.code == code
               ? note_text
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
    case EISDIR:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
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
