// The xxd-like dump of "read --hex": per line of 16 bytes its offset, the
// bytes in hex in groups of two, and the printable ones as text.
#ifndef MMTOOL_HEX_DUMP_H
#define MMTOOL_HEX_DUMP_H

#include <cstddef>
#include <cstdint>

// Dumps `length` bytes to stdout, numbering them from `first_offset`; false
// after telling a failure to write.
bool output_hex(const unsigned char* data, size_t length, uint64_t first_offset);

#endif
