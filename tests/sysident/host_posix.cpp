/*
 * Answers the host queries of the tests through uname and the process environment.
 */
#include "host.h"

#include <cstdlib>
#include <cstring>

#include <sys/utsname.h>

#include "sysident.h"

int32_t host_expected_os_type()
{
    struct utsname name;
    if (uname(&name) != 0)
        return OS_TYPE_UNKNOWN;
    return std::strcmp(name.sysname, "Linux") == 0 ? OS_TYPE_LINUX : OS_TYPE_OTHER_POSIX;
}

void host_set_env(const char* name, const char* value)
{
    // The 1 overwrites an existing value, so repeated sets take effect.
    setenv(name, value, 1);
}

void host_unset_env(const char* name)
{
    unsetenv(name);
}
