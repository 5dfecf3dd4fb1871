/* The thread's last error, and how the layer reports failures through it. */
#ifndef W32P_LAST_ERROR_H
#define W32P_LAST_ERROR_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The Windows code for a failed system call's errno. */
DWORD w32p_error_from_errno(int error);

/* Set the last error and return the failure value of the caller. */
BOOL w32p_fail(DWORD code);
void* w32p_fail_null(DWORD code);

/* A text that says more than the code's own, for the failure with that code
 * that this thread reports next: the code's text (messages.h) up to its
 * first ":", or without its final ".", then ": ", the detail (printf format,
 * without a final ".") and ".". FormatMessageA gives it while that failure
 * is the last error. */
void w32p_error_note(DWORD code, const char* detail, ...) __attribute__((format(printf, 2, 3)));

/* The noted text of the last error, or NULL. */
const char* w32p_error_noted_text(DWORD code);

#ifdef __cplusplus
}
#endif

#endif
