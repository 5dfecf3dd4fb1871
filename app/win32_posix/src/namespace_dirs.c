/*
 * Opens a namespace's directory through the format's checks and turns the resulting status into 0
 * or a Windows code, with a text noted for each failure.
 */
#include "namespace_dirs.h"

#include <stdio.h>
#include <string.h>

#include "last_error.h"
#include "named_format/space.h"
#include "sys_calls.h"

#define NAMESPACE_PATH_MAX 512

static char shm_dir_override[NAMESPACE_PATH_MAX];

/* The checks are the format's (named_format/space.h), made with the
 * layer's own calls, which its tests can make fail. */
static const struct nf_calls layer_calls = {w32p_sys_openat, w32p_sys_close, w32p_sys_fstat,
                                            w32p_sys_mkdirat, w32p_sys_chmod};

/* The path is copied, so the caller's string need not outlive the call. */
void w32p_namespace_use_shm_dir(const char* path)
{
    snprintf(shm_dir_override, sizeof shm_dir_override, "%s", path);
}

DWORD w32p_namespace_open(enum nf_space space, int* dir_fd)
{
    const char* shm_dir = shm_dir_override[0] != '\0' ? shm_dir_override : nf_shm_dir();
    struct nf_space_result result;
    *dir_fd = nf_space_open(shm_dir, space, 1, &layer_calls, &result);
    /* *dir_fd is already assigned whatever the status, so a caller may use it only after a 0. */
    switch (result.status) {
    case NF_SPACE_OPEN:
        return 0;
    case NF_SPACE_RELATIVE:
        w32p_error_note(ERROR_BAD_PATHNAME, "%s", result.text);
        return ERROR_BAD_PATHNAME;
    case NF_SPACE_REFUSED:
        w32p_error_note(ERROR_ACCESS_DENIED, "%s", result.text);
        return ERROR_ACCESS_DENIED;
    /* These two are reported from the errno in result.error, so they share the code after the
       switch. */
    case NF_SPACE_ABSENT:
    case NF_SPACE_FAILED:
        break;
    }
    DWORD code = w32p_error_from_errno(result.error);
    w32p_error_note(code, "the directory of named objects %s cannot be used (%s)", result.path,
                    strerror(result.error));
    return code;
}
