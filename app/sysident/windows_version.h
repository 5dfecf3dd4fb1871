#ifndef SYSIDENT_WINDOWS_VERSION_H
#define SYSIDENT_WINDOWS_VERSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Platform ids as the Windows version record reports them. */
#define SYSIDENT_PLATFORM_WIN9X 1u
#define SYSIDENT_PLATFORM_NT 2u

/* Product types as the Windows version record reports them; 0 when the
 * system gave none (NT 4.0 before its sixth service pack). */
#define SYSIDENT_PRODUCT_WORKSTATION 1u
#define SYSIDENT_PRODUCT_DOMAIN_CONTROLLER 2u
#define SYSIDENT_PRODUCT_SERVER 3u

typedef struct sysident_windows_version {
    uint32_t platform;
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    uint32_t product_type;
} sysident_windows_version;

/* The OS_TYPE_ code of a Windows version record. Kept apart from the query so
 * that every row can be checked on any host. */
int32_t sysident_windows_code(const sysident_windows_version* v);

#ifdef __cplusplus
}
#endif

#endif
