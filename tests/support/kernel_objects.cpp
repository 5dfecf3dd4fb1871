/*
 * Thin wrappers over CreateFileA and CreateFileMappingA; the caller must close the raw handles.
 */
#include "kernel_objects.h"

namespace test_support {

HANDLE open_file(const std::string& path, DWORD access, DWORD share, DWORD creation)
{
    // Failure gives INVALID_HANDLE_VALUE, but null from page_file_memory; kernel_handle::valid()
    // rejects both.
    return CreateFileA(path.c_str(), access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

HANDLE page_file_memory(const char* name, DWORD size, DWORD protect)
{
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, protect, 0, size, name);
}

} // namespace test_support
