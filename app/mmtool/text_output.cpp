/*
 * Writes to stdout, telling failures on stderr and handing them back as false or an exit code.
 */
#include "text_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"

static void report_failed_output()
{
    std::fprintf(stderr, "mmtool: cannot write to stdout: %s\n", std::strerror(errno));
}

bool output_bytes(const void* data, size_t length)
{
    // fwrite may only fill the buffer, so the flush brings a failure out here and sends the bytes
    // to a waiting reader at once.
    if (std::fwrite(data, 1, length, stdout) == length && std::fflush(stdout) == 0)
        return true;
    report_failed_output();
    return false;
}

int output_finished(int exit_code)
{
    // A write that failed before leaves the stream's error set, whatever
    // the last flush gives.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return exit_code;
    report_failed_output();
    return MMTOOL_EXIT_FAILURE;
}

bool output_text(const char* data, size_t length)
{
    // The four bytes "ab\0c" print as "ab" and a line break; without a NUL the whole length is
    // text.
    const void* nul = std::memchr(data, '\0', length);
    size_t text_length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : length;
    return output_bytes(data, text_length) && output_bytes("\n", 1);
}
