#include "kernel_conformance.h"

#include <chrono>
#include <random>

#include <gtest/gtest.h>

namespace kernel_conformance {

bool running_on_wine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string unique_name(const std::string& stem)
{
    static const std::string suffix = [] {
        std::random_device random;
        unsigned long long mix = (static_cast<unsigned long long>(random()) << 32) ^
                                 static_cast<unsigned long long>(
                                     std::chrono::steady_clock::now().time_since_epoch().count());
        return "_" + std::to_string(mix % 1000000000000ULL);
    }();
    return "mm_map_conformance_" + stem + suffix;
}

MEMORY_BASIC_INFORMATION query(const void* address)
{
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address, &info, sizeof info) != sizeof info)
        info.RegionSize = 0;
    return info;
}

bool all_zero(const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

namespace {

// The first named object of a namespace makes handles that live as long as
// the process (Wine's object directory, the POSIX layer's namespace lock and
// directory). Made here before any test takes its snapshot, they do not read
// as the leaks of whichever test came first.
class named_object_warm_up : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const char* prefix : {"Local\\", "Global\\"}) {
            std::string name = prefix + unique_name("warm_up");
            HANDLE h = page_file_memory(name.c_str(), 4096);
            if (h != nullptr)
                CloseHandle(h);
        }
    }
};

const ::testing::Environment* const WARM_UP = ::testing::AddGlobalTestEnvironment(
    new named_object_warm_up);

} // namespace

} // namespace kernel_conformance
