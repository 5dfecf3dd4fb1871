// The text the system gives for an error code, as the library records it.
#ifndef TEST_SUPPORT_SYSTEM_MESSAGE_H
#define TEST_SUPPORT_SYSTEM_MESSAGE_H

#include <string>

#include <windows.h>

namespace test_support {

// "" when the system has no text for the code.
std::string system_message(DWORD code);

// The library's own text for a code the system has no text for.
std::string fallback_message(DWORD code);

} // namespace test_support

#endif
