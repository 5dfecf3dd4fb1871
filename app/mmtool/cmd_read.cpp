// mmtool read NAME SIZE [OFFSET LEN] [--hex|--raw]
#include "commands.h"
#include "hex_dump.h"
#include "named_memory.h"
#include "numbers.h"
#include "text_output.h"
#include "usage.h"

// Writes the bytes of a named memory object, or a range of them, as text, hex or raw. The format
// word is taken out first, so the remaining words can be read by position; they are checked in
// full before the memory is opened. The output functions then read straight from the mapped view.
enum read_format { READ_TEXT, READ_HEX, READ_RAW };

// Takes --hex or --raw out of the words, wherever it stands; false after
// telling a usage error.
static bool take_format(tool_args* args, read_format* format)
{
    *format = READ_TEXT;
    tool_args rest;
    for (const std::string& word : *args) {
        // READ_TEXT doubles as "no format word", so "--hex --hex" is refused just like "--hex
        // --raw".
        read_format named = word == "--hex" ? READ_HEX : word == "--raw" ? READ_RAW : READ_TEXT;
        if (named == READ_TEXT) {
            rest.push_back(word);
        } else if (*format != READ_TEXT) {
            usage_error("read takes one of --hex and --raw");
            return false;
        } else {
            *format = named;
        }
    }
    *args = rest;
    return true;
}

static bool output(read_format format, const char* base, uint32_t offset, uint32_t length)
{
    switch (format) {
    case READ_HEX:
        return output_hex(reinterpret_cast<const unsigned char*>(base) + offset, length, offset);
    case READ_RAW:
        return output_bytes(base + offset, length);
    case READ_TEXT:
        break;
    }
    return output_text(base + offset, length);
}

int mmtool_read(const tool_args& words)
{
    tool_args args = words;
    read_format format;
    if (!take_format(&args, &format))
        return MMTOOL_EXIT_USAGE;
    if (args.size() != 2 && args.size() != 4)
        return usage_error("read takes NAME SIZE [OFFSET LEN] [--hex|--raw]");
    named_memory memory;
    if (!parse_named_memory(args, &memory))
        return MMTOOL_EXIT_USAGE;
    uint32_t offset = 0;
    // Without OFFSET and LEN the whole SIZE is written. "NAME 4096 16 32 --hex" leaves four words
    // and dumps 32 bytes starting at base + 16.
    uint32_t length = memory.size;
    if (args.size() == 4) {
        if (!parse_u32(args[2], &offset) || !parse_u32(args[3], &length))
            return usage_error("OFFSET and LEN must be decimal numbers");
        if (!check_range(memory.size, offset, length))
            return MMTOOL_EXIT_USAGE;
    }
    owned_handle h = open_held_named_memory(memory, MMAP_MODE_READ);
    if (h == nullptr)
        return MMTOOL_EXIT_FAILURE;
    const char* base = static_cast<const char*>(mmap_get_base_address(h.get()));
    // h has to live until output returns, because destroying the handle unmaps the view that base
    // points into.
    return output(format, base, offset, length) ? MMTOOL_EXIT_OK : MMTOOL_EXIT_FAILURE;
}
