// What the kernel itself answers, for comparison with what the library
// reports: the text of a code, and whether a name has a live object.
#ifndef MM_MAP_TESTS_KERNEL_ANSWERS_H
#define MM_MAP_TESTS_KERNEL_ANSWERS_H

#include <cstdint>
#include <string>

#include <windows.h>

#include "system_message.h"

namespace kernel_answers {

// The system's text for the code, or the library's own when it has none.
inline std::string system_text(uint32_t code)
{
    std::string text = test_support::system_message(code);
    return !text.empty() ? text : test_support::fallback_message(code);
}

// Probing creates the name when it is free and drops it again at once.
inline bool name_alive(const std::string& map_name)
{
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096,
                                        map_name.c_str());
    bool existed = mapping != NULL && GetLastError() == ERROR_ALREADY_EXISTS;
    if (mapping != NULL)
        CloseHandle(mapping);
    return existed;
}

} // namespace kernel_answers

#endif
