/*
 * Copies a variable whole or not at all: 31 characters fit a buffer of 32.
 */
#include "fake_env.h"

#include <stdlib.h>
#include <string.h>

int sysident_read_env(const char* name, char* buf, size_t size)
{
    const char* value = getenv(name);
    size_t len;

    if (value == NULL)
        return 0;
    len = strlen(value);
    if (len >= size)
        return 0;
    memcpy(buf, value, len + 1);
    return 1;
}
