// Natively the replacements are bound at run time (see fault_binding.h): the
// kernel calls and the layer's system calls in the layer's table of calls,
// by name; the allocations by malloc, calloc and realloc of the program's
// own (allocation_faults.c), and the nothrow operators new, through which
// the core's C++ allocations come.
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "allocation_faults.h"
#include "fault_binding.h"
#include "fault_injector.h"
#include "sys_calls.h"
#include "view_registry.h"

using faults::call_kind;
using faults::should_fail;

namespace {

// Closing and unmapping are left alone: a failure there would leak by
// construction; removal of a name is the namespace's own business; the
// file-system user id cannot fail.
constexpr bool fails_in_runs(std::string_view name)
{
    return name != "close" && name != "munmap" && name != "unlinkat" && name != "fsuid";
}

// A failed system call leaves its code in errno.
#define FAULTS_SYSTEM_REPLACEMENT(name, type, parameters, arguments, failure)                      \
    type(*original_##name) parameters = nullptr;                                                   \
    type faulty_##name parameters                                                                  \
    {                                                                                              \
        if (fails_in_runs(#name) && should_fail(call_kind::system, #name)) {                       \
            errno = static_cast<int>(faults::failure_code());                                      \
            return failure;                                                                        \
        }                                                                                          \
        return original_##name arguments;                                                          \
    }
W32P_SYSTEM_CALLS(FAULTS_SYSTEM_REPLACEMENT)
#undef FAULTS_SYSTEM_REPLACEMENT

// By the index of kernel_replacements.
std::vector<void*> kernel_originals;

} // namespace

extern "C" int faults_allocation_fails(const char* call)
{
    return should_fail(call_kind::allocation, call) ? 1 : 0;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (should_fail(call_kind::allocation, "operator new"))
        return nullptr;
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (should_fail(call_kind::allocation, "operator new[]"))
        return nullptr;
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace faults {

std::string install()
{
    std::string problems;
    auto bind = [&problems](const char* name, void** original, void* replacement) {
        if (*original == nullptr)
            *original = reinterpret_cast<void*>(w32p_get_call(name));
        if (*original == nullptr ||
            !w32p_set_call(name, reinterpret_cast<w32p_call_function>(replacement)))
            problems += std::string(name) + " is not in the layer's table; ";
    };
#define FAULTS_BIND_SYSTEM_CALL(name, type, parameters, arguments, failure)                        \
    bind(#name, reinterpret_cast<void**>(&original_##name),                                        \
         reinterpret_cast<void*>(&faulty_##name));
    W32P_SYSTEM_CALLS(FAULTS_BIND_SYSTEM_CALL)
#undef FAULTS_BIND_SYSTEM_CALL
    kernel_originals.resize(static_cast<size_t>(kernel_replacement_count));
    for (int i = 0; i < kernel_replacement_count; ++i)
        bind(kernel_replacements[i].name, &kernel_originals[static_cast<size_t>(i)],
             kernel_replacements[i].replacement);
    return problems;
}

long library_holdings()
{
    return g_view_table != nullptr ? 1 : 0;
}

void* original_entry(const char* name)
{
    for (int i = 0; i < kernel_replacement_count; ++i)
        if (std::strcmp(kernel_replacements[i].name, name) == 0)
            return kernel_originals.at(static_cast<size_t>(i));
    return nullptr;
}

} // namespace faults
