// Writing to stdout with every failure told, so that a full disk or a closed
// pipe ends a command with a failure instead of a silent success.
#ifndef MMTOOL_TEXT_OUTPUT_H
#define MMTOOL_TEXT_OUTPUT_H

#include <cstddef>

// The bytes as they are, flushed.
bool output_bytes(const void* data, size_t length);

// The bytes up to the first NUL within `length`, then a line break.
bool output_text(const char* data, size_t length);

// After a command printed to stdout: flushes it, and on any failure to
// write, then or before, says so and gives MMTOOL_EXIT_FAILURE; else
// exit_code.
int output_finished(int exit_code);

#endif
