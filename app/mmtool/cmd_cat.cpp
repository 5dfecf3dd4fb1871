// mmtool cat FILE
#include <cstdio>

#include <sys/stat.h>

#include "commands.h"
#include "text_output.h"
#include "tool_handle.h"
#include "usage.h"

// The kernel refuses to map an empty file, so an empty file is told apart
// before the open, by its status alone: reading it to see would wait on a
// FIFO without a writer, or on another program's lease. Anything else goes
// to the open, which refuses what cannot be mapped at once, with the
// library's status.
static bool is_empty_file(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

int mmtool_cat(const tool_args& args)
{
    if (args.size() != 1)
        return usage_error("cat takes one FILE");
    const char* path = args[0].c_str();
    if (is_empty_file(path))
        return MMTOOL_EXIT_OK;
    // Shared, as other readers of the file expect of a reader; the mapping
    // object is not kept, as nobody reaches the file through its name.
    owned_handle h = open_or_report({path, nullptr, 0, MMAP_MODE_READ | MMAP_MODE_SHARED, 0});
    if (h == nullptr)
        return MMTOOL_EXIT_FAILURE;
    bool written = output_bytes(mmap_get_base_address(h.get()), mmap_get_size(h.get()));
    return written ? MMTOOL_EXIT_OK : MMTOOL_EXIT_FAILURE;
}
