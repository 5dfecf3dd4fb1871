#include "named_memory.h"

#include <cinttypes>
#include <cstdio>

#include "named_listing.h"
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

static owned_handle refuse_unheld(const named_memory& memory)
{
    std::fprintf(stderr,
                 "mmtool: nobody holds the named memory \"%s\": it would be fresh zeroed memory "
                 "that ends with this command; hold it first, in another shell, with \"mmtool "
                 "share %s %" PRIu32 "\"\n",
                 memory.name, memory.name, memory.size);
    return nullptr;
}

owned_handle open_held_named_memory(const named_memory& memory, uint32_t mode)
{
    if (named_object_holding(memory.name) == holding::not_held)
        return refuse_unheld(memory);
    owned_handle h = open_named_memory(memory, mode, 0);
    // The holder may have ended in between, and with it the name.
    if (h != nullptr && named_object_holding(memory.name) != holding::held)
        return refuse_unheld(memory);
    return h;
}
