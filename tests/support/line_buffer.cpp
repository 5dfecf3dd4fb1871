/*
 * Splits a growing buffer into lines; a partial last line stays in buffer until its newline
 * arrives.
 */
#include "line_buffer.h"

namespace test_support {

bool take_line(std::string& buffer, std::string& line)
{
    size_t end = buffer.find('\n');
    if (end == std::string::npos)
        return false;
    line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace test_support
