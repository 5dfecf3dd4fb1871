// Lines as they arrive from a child's output, in chunks of any size.
#ifndef TEST_SUPPORT_LINE_BUFFER_H
#define TEST_SUPPORT_LINE_BUFFER_H

#include <string>

namespace test_support {

// Moves the first whole line out of buffer into line, without its "\n" or
// "\r\n" (a Windows child's line break); false while no line is whole.
bool take_line(std::string& buffer, std::string& line);

} // namespace test_support

#endif
