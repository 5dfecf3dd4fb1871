/*
 * Writes to stdout and flushes at once, so a failure is known before the command picks its exit
 * code.
 */
#include "text_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool output_bytes(const void* data, size_t length)
{
    if (std::fwrite(data, 1, length, stdout) == length && std::fflush(stdout) == 0)
        return true;
    std::fprintf(stderr, "mmtool: cannot write to stdout: %s\n", std::strerror(errno));
    return false;
}

bool output_text(const char* data, size_t length)
{
    // Without a NUL in range, all length bytes are text.
    const void* nul = std::memchr(data, '\0', length);
    size_t text_length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : length;
    return output_bytes(data, text_length) && output_bytes("\n", 1);
}
