// Command lines of Windows programs, as the C runtime splits them again.
#ifndef TEST_SUPPORT_WINDOWS_COMMAND_LINE_H
#define TEST_SUPPORT_WINDOWS_COMMAND_LINE_H

#include <string>

namespace test_support {

// The argument in quotes: backslashes are literal except before a quote,
// where they are doubled.
std::string quote_windows_arg(const std::string& arg);

} // namespace test_support

#endif
