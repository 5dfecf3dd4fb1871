/*
 * The test stand-in for sysident: same file name, same export, but the code
 * comes from SYSIDENT_FAKE_OS_TYPE, read at every call so that one process
 * can try several systems in turn. Programs placed beside it load it instead
 * of the real library.
 */
#include "sysident.h"

#include "fake_env.h"
#include "os_query.h"

#include <errno.h>
#include <stdlib.h>

#define SYSIDENT_FAKE_VARIABLE "SYSIDENT_FAKE_OS_TYPE"

/* A value that is not a whole decimal number in range counts as unset. */
static int parse_code(const char* text, int32_t* code)
{
    char* end;
    long value;

    errno = 0;
    value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
        return 0;
    *code = (int32_t)value;
    return 1;
}

int32_t os_get_current_os_type(void)
{
    char text[32];
    int32_t code;

    if (sysident_read_env(SYSIDENT_FAKE_VARIABLE, text, sizeof text) && parse_code(text, &code))
        return code;
    return sysident_query_os_type();
}
