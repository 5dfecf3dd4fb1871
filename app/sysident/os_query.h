#ifndef SYSIDENT_OS_QUERY_H
#define SYSIDENT_OS_QUERY_H

#include <stdint.h>

/* Asks the running system what it is; one OS_TYPE_ code. Each platform has
 * its own source file for it. */
int32_t sysident_query_os_type(void);

#endif
