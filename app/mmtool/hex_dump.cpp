/*
 * Turns bytes into dump lines and sends them to stdout in blocks. output_hex cuts the input into
 * pieces of at most 16 bytes, append_line adds one line for each to a shared block, and the block
 * goes out through output_bytes, which reports failures.
 */
#include "hex_dump.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "text_output.h"

#define HEX_DUMP_LINE_BYTES 16
// Two hex digits a byte and a space after every second one.
#define HEX_DUMP_HEX_WIDTH (HEX_DUMP_LINE_BYTES / 2 * 5)

static void append_line(std::string* out, const unsigned char* data, size_t count, uint64_t offset)
{
    static const char digits[] = "0123456789abcdef";
    char number[32];
    std::snprintf(number, sizeof number, "%08" PRIx64 ": ", offset);
    *out += number;
    size_t hex_start = out->size();
    for (size_t i = 0; i < count; ++i) {
        out->push_back(digits[data[i] >> 4]);
        out->push_back(digits[data[i] & 0xf]);
        if (i % 2 == 1)
            out->push_back(' ');
    }
    // A full line has filled all 40 columns and gets one space; 3 bytes fill 7 ("6162 63") and get
    // 34, so the text column stays aligned.
    out->append(HEX_DUMP_HEX_WIDTH - (out->size() - hex_start) + 1, ' ');
    for (size_t i = 0; i < count; ++i)
        out->push_back(data[i] >= 0x20 && data[i] < 0x7f ? static_cast<char>(data[i]) : '.');
    out->push_back('\n');
}

bool output_hex(const unsigned char* data, size_t length, uint64_t first_offset)
{
    // Written in blocks: a dump of the largest memory must not be held whole.
    std::string block;
    for (size_t done = 0; done < length; done += HEX_DUMP_LINE_BYTES) {
        size_t count = length - done < HEX_DUMP_LINE_BYTES ? length - done : HEX_DUMP_LINE_BYTES;
        append_line(&block, data + done, count, first_offset + done);
        // The last, partly filled block goes out here too; length 0 writes nothing.
        if (block.size() >= 64 * 1024 || done + count == length) {
            if (!output_bytes(block.data(), block.size()))
                return false;
            block.clear();
        }
    }
    return true;
}
