/*
 * Maps the version record that ntdll reports to a code, and edits the process environment for the
 * tests.
 */
#include "host.h"

#include <cstring>

#include <windows.h>

#include "sysident.h"
#include "windows_version.h"

int32_t host_expected_os_type()
{
    using rtl_get_version_fn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    // Unlike GetVersionEx, RtlGetVersion reports the true version even to a program without a
    // compatibility manifest.
    auto rtl_get_version = reinterpret_cast<rtl_get_version_fn>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
    if (rtl_get_version == nullptr)
        return OS_TYPE_UNKNOWN;
    OSVERSIONINFOEXW info;
    std::memset(&info, 0, sizeof info);
    // The size selects the extended record, the one that has wProductType.
    info.dwOSVersionInfoSize = sizeof info;
    if (rtl_get_version(&info) != 0)
        return OS_TYPE_UNKNOWN;
    sysident_windows_version v = {info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion,
                                  info.dwBuildNumber, info.wProductType};
    return sysident_windows_code(&v);
}

void host_set_env(const char* name, const char* value)
{
    SetEnvironmentVariableA(name, value);
}

void host_unset_env(const char* name)
{
    // A null value deletes the variable.
    SetEnvironmentVariableA(name, nullptr);
}
