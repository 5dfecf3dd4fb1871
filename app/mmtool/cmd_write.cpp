// mmtool write NAME SIZE OFFSET TEXT|-
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "named_memory.h"
#include "numbers.h"
#include "usage.h"

// All of stdin, byte for byte.
static bool read_all_stdin(std::string* data)
{
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
        data->append(chunk, n);
    if (!std::ferror(stdin))
        return true;
    std::fprintf(stderr, "mmtool: cannot read stdin: %s\n", std::strerror(errno));
    return false;
}

int mmtool_write(const tool_args& args)
{
    if (args.size() != 4)
        return usage_error("write takes NAME SIZE OFFSET TEXT|-");
    named_memory memory;
    if (!parse_named_memory(args, &memory))
        return MMTOOL_EXIT_USAGE;
    uint32_t offset = 0;
    if (!parse_u32(args[2], &offset))
        return usage_error("OFFSET must be a decimal number, not \"%s\"", args[2].c_str());
    std::string data = args[3];
    if (data == "-") {
        data.clear();
        if (!read_all_stdin(&data))
            return MMTOOL_EXIT_FAILURE;
    }
    if (!check_range(memory.size, offset, data.size()))
        return MMTOOL_EXIT_USAGE;
    owned_handle h = open_named_memory(memory, MMAP_MODE_READ | MMAP_MODE_WRITE, 0);
    if (h == nullptr)
        return MMTOOL_EXIT_FAILURE;
    std::memcpy(static_cast<char*>(mmap_get_base_address(h.get())) + offset, data.data(),
                data.size());
    return MMTOOL_EXIT_OK;
}
