// The NAME SIZE pair that share, read and write begin with.
#ifndef MMTOOL_NAMED_MEMORY_H
#define MMTOOL_NAMED_MEMORY_H

#include <cstdint>

#include "commands.h"
#include "tool_handle.h"

struct named_memory {
    const char* name;
    uint32_t size;
};

// From args[0] and args[1] (the caller has checked that they are there);
// prints the usage error and returns false when they are not valid.
bool parse_named_memory(const tool_args& args, named_memory* memory);

// Page-file memory under the name, shared; NULL after telling the failure.
owned_handle open_named_memory(const named_memory& memory, uint32_t mode, uint32_t flags);

// The same for memory that another process holds: memory that nobody holds
// would be made afresh and end with this command, taking what it read or
// wrote along, so it is refused with a text that says how to hold it.
owned_handle open_held_named_memory(const named_memory& memory, uint32_t mode);

#endif
