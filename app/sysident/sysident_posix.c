/*
 * Sorts the host by uname's system name into Linux or another POSIX system, or unknown on failure.
 */
#include "os_query.h"

#include "sysident.h"

#include <string.h>
#include <sys/utsname.h>

int32_t sysident_query_os_type(void)
{
    struct utsname name;

    if (uname(&name) != 0)
        return OS_TYPE_UNKNOWN;
    return strcmp(name.sysname, "Linux") == 0 ? OS_TYPE_LINUX : OS_TYPE_OTHER_POSIX;
}
