#include "os_query.h"

#include "sysident.h"
#include "windows_version.h"

#include <string.h>
#include <windows.h>

typedef LONG(WINAPI* rtl_get_version_fn)(OSVERSIONINFOEXW* info);

/* Compatibility shims make GetVersionEx answer an older version to programs
 * not declared for the running one; the kernel's own record stays true.
 * ntdll is in every process, so GetModuleHandle suffices. */
static int read_kernel_version(sysident_windows_version* out)
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    rtl_get_version_fn rtl_get_version;
    OSVERSIONINFOEXW info;

    if (ntdll == NULL)
        return 0;
    /* The detour through a plain function type keeps GCC from warning about
     * the cast between incompatible function types. */
    rtl_get_version = (rtl_get_version_fn)(void (*)(void))GetProcAddress(ntdll, "RtlGetVersion");
    if (rtl_get_version == NULL)
        return 0;
    memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (rtl_get_version(&info) != 0)
        return 0;
    out->platform = info.dwPlatformId;
    out->major = info.dwMajorVersion;
    out->minor = info.dwMinorVersion;
    out->build = info.dwBuildNumber;
    out->product_type = info.wProductType;
    return 1;
}

/* Windows 9x and NT 4.0 have no RtlGetVersion, and no shims either. NT 4.0
 * before its sixth service pack refuses the extended record and has no
 * product type to give. */
static int read_api_version(sysident_windows_version* out)
{
    OSVERSIONINFOEXA info;

    memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA((OSVERSIONINFOA*)&info)) {
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA((OSVERSIONINFOA*)&info))
            return 0;
        info.wProductType = 0;
    }
    out->platform = info.dwPlatformId;
    out->major = info.dwMajorVersion;
    out->minor = info.dwMinorVersion;
    out->build = info.dwBuildNumber & 0xFFFFu; /* 9x keeps the version in the high word */
    out->product_type = info.wProductType;
    return 1;
}

int32_t sysident_query_os_type(void)
{
    sysident_windows_version v;

    if (!read_kernel_version(&v) && !read_api_version(&v))
        return OS_TYPE_UNKNOWN;
    return sysident_windows_code(&v);
}
