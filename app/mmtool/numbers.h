// The numbers of the command line: plain decimal, checked against the sizes
// they index into.
#ifndef MMTOOL_NUMBERS_H
#define MMTOOL_NUMBERS_H

#include <cstddef>
#include <cstdint>
#include <string>

// Digits only (no sign, no spaces), within 32 bits.
bool parse_u32(const std::string& text, uint32_t* value);

// SIZE of named memory or of a view: 1 to 2^32-1. Prints the usage error
// naming `what` and returns false when the text is not one.
bool parse_size_arg(const std::string& text, const char* what, uint32_t* size);

// Whether LENGTH bytes at OFFSET lie within SIZE bytes; prints the usage
// error when they do not.
bool check_range(uint32_t size, uint32_t offset, size_t length);

#endif
