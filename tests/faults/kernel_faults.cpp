// The kernel calls of the core that can be made to fail: a failed call
// leaves its code as the last error and returns the call's failure value.
#include <windows.h>

#include "fault_binding.h"
#include "fault_injector.h"

// The error is set immediately before returning, so no other call can overwrite it. On Windows the
// name also serves as the key under which the original entry is looked up, so a call added here
// needs an entry in the bindings table as well.
#define FAULTS_KERNEL_CALL(name, failure, ...)                                                     \
    if (faults::should_fail(faults::call_kind::kernel, #name)) {                                   \
        SetLastError(faults::failure_code());                                                      \
        return failure;                                                                            \
    }                                                                                              \
    return FAULTS_ORIGINAL(name)(__VA_ARGS__)

extern "C" {

// Signature and WINAPI calling convention must match the real function exactly: on Windows this
// address is written into the DLL's import slot, and no compiler checks the callers against it.
HANDLE WINAPI FAULTS_REPLACEMENT(CreateFileA)(LPCSTR name, DWORD access, DWORD share,
                                              LPSECURITY_ATTRIBUTES security, DWORD creation,
                                              DWORD flags, HANDLE template_file)
{
    FAULTS_KERNEL_CALL(CreateFileA, INVALID_HANDLE_VALUE, name, access, share, security, creation,
                       flags, template_file);
}

BOOL WINAPI FAULTS_REPLACEMENT(GetFileInformationByHandle)(HANDLE file,
                                                           LPBY_HANDLE_FILE_INFORMATION info)
{
    FAULTS_KERNEL_CALL(GetFileInformationByHandle, FALSE, file, info);
}

// Kernel calls are counted together. After one CreateFileA and one GetFileInformationByHandle on
// this thread, fail_at 3 makes this call fail, and no mapping object is created.
HANDLE WINAPI FAULTS_REPLACEMENT(CreateFileMappingA)(HANDLE file, LPSECURITY_ATTRIBUTES security,
                                                     DWORD protect, DWORD size_high, DWORD size_low,
                                                     LPCSTR name)
{
    FAULTS_KERNEL_CALL(CreateFileMappingA, nullptr, file, security, protect, size_high, size_low,
                       name);
}

// A null result means no view was mapped, so there is nothing to unmap, but the mapping handle
// passed in is still open.
LPVOID WINAPI FAULTS_REPLACEMENT(MapViewOfFile)(HANDLE mapping, DWORD access, DWORD offset_high,
                                                DWORD offset_low, SIZE_T bytes)
{
    FAULTS_KERNEL_CALL(MapViewOfFile, nullptr, mapping, access, offset_high, offset_low, bytes);
}

SIZE_T WINAPI FAULTS_REPLACEMENT(VirtualQuery)(LPCVOID address, PMEMORY_BASIC_INFORMATION info,
                                               SIZE_T length)
{
    FAULTS_KERNEL_CALL(VirtualQuery, 0, address, info, length);
}

// Describing an error is itself a counted kernel call, so a run that reaches this point can have
// its message fail too, with 0 characters and the buffer unwritten.
DWORD WINAPI FAULTS_REPLACEMENT(FormatMessageA)(DWORD flags, LPCVOID source, DWORD message_id,
                                                DWORD language, LPSTR buffer, DWORD size,
                                                va_list* arguments)
{
    FAULTS_KERNEL_CALL(FormatMessageA, 0, flags, source, message_id, language, buffer, size,
                       arguments);
}

} // extern "C"

namespace faults {

#define FAULTS_KERNEL_ENTRY(name)                                                                  \
    {                                                                                              \
#name, reinterpret_cast < void*>(&FAULTS_REPLACEMENT(name))                                \
    }

const kernel_replacement kernel_replacements[] = {
    FAULTS_KERNEL_ENTRY(CreateFileA),        FAULTS_KERNEL_ENTRY(GetFileInformationByHandle),
    FAULTS_KERNEL_ENTRY(CreateFileMappingA), FAULTS_KERNEL_ENTRY(MapViewOfFile),
    FAULTS_KERNEL_ENTRY(VirtualQuery),       FAULTS_KERNEL_ENTRY(FormatMessageA),
};
const int kernel_replacement_count = sizeof kernel_replacements / sizeof kernel_replacements[0];

} // namespace faults
