#include "sysident.h"

#include <stdatomic.h>

#include "os_query.h"

/* The system cannot change under a running process: one query serves every
 * later call (mm_map asks on every open). A failed one is asked again. */
int32_t os_get_current_os_type(void)
{
    static _Atomic int32_t cached = OS_TYPE_UNKNOWN;
    int32_t type = atomic_load_explicit(&cached, memory_order_relaxed);
    if (type == OS_TYPE_UNKNOWN) {
        type = sysident_query_os_type();
        atomic_store_explicit(&cached, type, memory_order_relaxed);
    }
    return type;
}
