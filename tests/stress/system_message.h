// The text the system gives for an error code, as the library records it.
#ifndef STRESS_SYSTEM_MESSAGE_H
#define STRESS_SYSTEM_MESSAGE_H

#include <string>

#include <windows.h>

namespace stress {

// "" when the system has no text for the code.
std::string system_message(DWORD code);

} // namespace stress

#endif
