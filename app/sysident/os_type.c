#include "sysident.h"

#include "os_query.h"

int32_t os_get_current_os_type(void)
{
    return sysident_query_os_type();
}
