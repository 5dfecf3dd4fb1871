#include "fake_env.h"

#include <windows.h>

/* The process environment, not the C runtime's copy of it, so that a value
 * set with SetEnvironmentVariable is seen as well as one set with _putenv. */
int sysident_read_env(const char* name, char* buf, size_t size)
{
    DWORD len = GetEnvironmentVariableA(name, buf, (DWORD)size);
    return len != 0 && len < size;
}
