#include "leak_check.h"

#include <cstdio>

#include <windows.h>

namespace test_support {

namespace {

// Every allocation of type MEM_MAPPED is a view; its regions share one
// allocation base, which names it.
std::set<std::string> mapped_views() {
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

// Wine's GetProcessHandleCount answers 0, so the handles are found by asking
// each possible value: handle values are multiples of 4, handed out lowest
// free first, so a long run of unused values ends the table.
std::set<std::string> open_handles() {
    const int LEAK_CHECK_UNUSED_RUN = 256;
    std::set<std::string> handles;
    int unused = 0;
    for (uintptr_t value = 4; unused < LEAK_CHECK_UNUSED_RUN; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            char name[32];
            std::snprintf(name, sizeof name, "0x%lx", static_cast<unsigned long>(value));
            handles.insert(name);
            unused = 0;
        } else {
            ++unused;
        }
    }
    return handles;
}

}  // namespace

resource_snapshot resource_snapshot::take() {
    resource_snapshot s;
    s.views = mapped_views();
    s.handles = open_handles();
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    s.handle_count = count > 0 ? static_cast<long>(count) : static_cast<long>(s.handles.size());
    return s;
}

}  // namespace test_support
