#include "os_query.h"

#include "sysident.h"

#include <stdatomic.h>
#include <string.h>
#include <sys/utsname.h>

static int32_t query_uname(void)
{
    struct utsname name;

    if (uname(&name) != 0)
        return OS_TYPE_UNKNOWN;
    return strcmp(name.sysname, "Linux") == 0 ? OS_TYPE_LINUX : OS_TYPE_OTHER_POSIX;
}

/* The system cannot change under a running process: one uname() serves
 * every later call (mm_map asks on every open). A failed one is asked again. */
int32_t sysident_query_os_type(void)
{
    static _Atomic int32_t cached = OS_TYPE_UNKNOWN;
    int32_t type = atomic_load_explicit(&cached, memory_order_relaxed);
    if (type == OS_TYPE_UNKNOWN) {
        type = query_uname();
        atomic_store_explicit(&cached, type, memory_order_relaxed);
    }
    return type;
}
