#include "leak_check.h"

#include <cstdio>
#include <string>

#include <windows.h>
#include <winternl.h>

namespace test_support {

namespace {

// Every allocation of type MEM_MAPPED is a view; its regions share one
// allocation base, which names it.
std::set<std::string> mapped_views()
{
    std::set<std::string> views;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const char* address = static_cast<const char*>(system.lpMinimumApplicationAddress);
    const char* end = static_cast<const char*>(system.lpMaximumApplicationAddress);
    MEMORY_BASIC_INFORMATION region;
    while (address < end && VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.Type == MEM_MAPPED) {
            char name[32];
            std::snprintf(name, sizeof name, "%p", region.AllocationBase);
            views.insert(name);
        }
        address = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    }
    return views;
}

// The kinds of handle that tests and the code under test open. Others are
// cached at first use by the system and the runtime (Wine's directory of
// named objects, the thread and event handles of the threading runtime) and
// would read as leaks of whichever test came first.
bool is_checked_type(HANDLE h)
{
    union {
        PUBLIC_OBJECT_TYPE_INFORMATION info;
        char space[512];
    } type;
    ULONG length = 0;
    // A handle that another thread (Wine's own, say) closed since it was
    // seen cannot be asked its type; only one still open counts, unknown.
    if (NtQueryObject(h, ObjectTypeInformation, &type, sizeof type, &length) != 0) {
        DWORD flags = 0;
        return GetHandleInformation(h, &flags) != 0;
    }
    std::wstring name(type.info.TypeName.Buffer, type.info.TypeName.Length / sizeof(wchar_t));
    return name == L"File" || name == L"Section";
}

// GetProcessHandleCount answers 0 under Wine, so the handles are found by
// asking each possible value: handle values are multiples of 4, handed out
// lowest free first, so a long run of unused values ends the table.
std::set<std::string> open_handles()
{
    const int LEAK_CHECK_UNUSED_RUN = 256;
    std::set<std::string> handles;
    int unused = 0;
    for (uintptr_t value = 4; unused < LEAK_CHECK_UNUSED_RUN; value += 4) {
        HANDLE h = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!GetHandleInformation(h, &flags)) {
            ++unused;
            continue;
        }
        unused = 0;
        if (is_checked_type(h)) {
            char name[32];
            std::snprintf(name, sizeof name, "0x%lx", static_cast<unsigned long>(value));
            handles.insert(name);
        }
    }
    return handles;
}

} // namespace

resource_snapshot resource_snapshot::take()
{
    resource_snapshot s;
    s.views = mapped_views();
    s.handles = open_handles();
    return s;
}

} // namespace test_support
