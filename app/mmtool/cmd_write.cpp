// mmtool write NAME SIZE OFFSET TEXT|- | mmtool write --file FILE OFFSET TEXT|-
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

// OFFSET and TEXT|- (args[0] and args[1]); the exit code of a failure, or
// MMTOOL_EXIT_OK.
static int parse_offset_and_data(const tool_args& args, uint32_t* offset, std::string* data)
{
    if (!parse_u32(args[0], offset))
        return usage_error("OFFSET must be a decimal number, not \"%s\"", args[0].c_str());
    *data = args[1];
    if (*data == "-") {
        data->clear();
        if (!read_all_stdin(data))
            return MMTOOL_EXIT_FAILURE;
    }
    return MMTOOL_EXIT_OK;
}

static int write_into(owned_handle h, uint32_t offset, const std::string& data)
{
    if (h == nullptr)
        return MMTOOL_EXIT_FAILURE;
    std::memcpy(static_cast<char*>(mmap_get_base_address(h.get())) + offset, data.data(),
                data.size());
    return MMTOOL_EXIT_OK;
}

static int write_named_memory(const tool_args& args)
{
    if (args.size() != 4)
        return usage_error("write takes NAME SIZE OFFSET TEXT|- or --file FILE OFFSET TEXT|-");
    named_memory memory;
    if (!parse_named_memory(args, &memory))
        return MMTOOL_EXIT_USAGE;
    uint32_t offset = 0;
    std::string data;
    int parsed = parse_offset_and_data(tool_args(args.begin() + 2, args.end()), &offset, &data);
    if (parsed != MMTOOL_EXIT_OK)
        return parsed;
    if (!check_range(memory.size, offset, data.size()))
        return MMTOOL_EXIT_USAGE;
    return write_into(open_held_named_memory(memory, MMAP_MODE_READ | MMAP_MODE_WRITE), offset,
                      data);
}

// The view ends where the data does: a shorter file is made longer (a
// missing one created), a longer one keeps the rest.
static int write_file(const tool_args& args)
{
    if (args.size() != 4)
        return usage_error("write --file takes FILE OFFSET TEXT|-");
    if (args[1].empty())
        return usage_error("FILE must not be empty");
    uint32_t offset = 0;
    std::string data;
    int parsed = parse_offset_and_data(tool_args(args.begin() + 2, args.end()), &offset, &data);
    if (parsed != MMTOOL_EXIT_OK)
        return parsed;
    if (data.empty())
        return MMTOOL_EXIT_OK;
    if (!check_range(UINT32_MAX, offset, data.size()))
        return MMTOOL_EXIT_USAGE;
    uint32_t end = offset + static_cast<uint32_t>(data.size());
    return write_into(open_or_report({args[1].c_str(), nullptr, end, MMAP_MODE_WRITE, 0}), offset,
                      data);
}

int mmtool_write(const tool_args& args)
{
    if (!args.empty() && args[0] == "--file")
        return write_file(args);
    return write_named_memory(args);
}
