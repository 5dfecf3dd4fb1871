#include "named_memory.h"

#include "numbers.h"
#include "usage.h"

bool parse_named_memory(const tool_args& args, named_memory* memory)
{
    // An empty name would ask the kernel for unnamed memory, which no other
    // process can reach.
    if (args[0].empty()) {
        usage_error("NAME must not be empty");
        return false;
    }
    memory->name = args[0].c_str();
    return parse_size_arg(args[1], "SIZE", &memory->size);
}

owned_handle open_named_memory(const named_memory& memory, uint32_t mode, uint32_t flags)
{
    return open_or_report({nullptr, memory.name, memory.size, mode | MMAP_MODE_SHARED, flags});
}
