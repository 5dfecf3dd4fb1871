// The usage text, and the one way a command rejects its arguments.
#ifndef MMTOOL_USAGE_H
#define MMTOOL_USAGE_H

#include <cstdio>

void usage_print(std::FILE* stream);

// Prints "mmtool: MESSAGE" and a pointer to --help on stderr; returns
// MMTOOL_EXIT_USAGE.
int usage_error(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#endif
