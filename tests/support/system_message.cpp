/*
 * Turns Windows error codes into text, either the system's own or a fixed sentence holding the
 * number.
 */
#include "system_message.h"

namespace test_support {

std::string system_message(DWORD code)
{
    char* buffer = nullptr;
    // The system allocates the text and stores its address in buffer, hence the cast; inserts stay
    // unexpanded because no arguments are passed.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text = length != 0 && buffer != nullptr ? std::string(buffer, length) : "";
    if (buffer != nullptr)
        LocalFree(buffer);
    return text;
}

std::string fallback_message(DWORD code)
{
    return "System error " + std::to_string(code) + ".";
}

} // namespace test_support
