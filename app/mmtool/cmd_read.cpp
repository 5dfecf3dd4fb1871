// mmtool read NAME SIZE [OFFSET LEN]
#include "commands.h"
#include "named_memory.h"
#include "numbers.h"
#include "text_output.h"
#include "usage.h"

int mmtool_read(const tool_args& args)
{
    if (args.size() != 2 && args.size() != 4)
        return usage_error("read takes NAME SIZE [OFFSET LEN]");
    named_memory memory;
    if (!parse_named_memory(args, &memory))
        return MMTOOL_EXIT_USAGE;
    uint32_t offset = 0;
    uint32_t length = memory.size;
    if (args.size() == 4) {
        if (!parse_u32(args[2], &offset) || !parse_u32(args[3], &length))
            return usage_error("OFFSET and LEN must be decimal numbers");
        if (!check_range(memory.size, offset, length))
            return MMTOOL_EXIT_USAGE;
    }
    owned_handle h = open_named_memory(memory, MMAP_MODE_READ, 0);
    if (h == nullptr)
        return MMTOOL_EXIT_FAILURE;
    const char* base = static_cast<const char*>(mmap_get_base_address(h.get()));
    return output_text(base + offset, length) ? MMTOOL_EXIT_OK : MMTOOL_EXIT_FAILURE;
}
