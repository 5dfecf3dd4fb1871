// mmtool: memory-mapped files and named shared memory from the command line.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "console.h"
#include "mem_map_capi.h"
#include "text_output.h"
#include "usage.h"

// Command names are matched whole and in table order; a word that matches none ends in the usage
// error.
int main(int argc, char** argv)
{
    static const struct {
        const char* name;
        int (*run)(const tool_args& args);
    } commands[] = {
        {"cat", mmtool_cat},     {"info", mmtool_info},   {"share", mmtool_share},
        {"read", mmtool_read},   {"write", mmtool_write}, {"list", mmtool_list},
        {"clean", mmtool_clean},
    };
    // argv[1] is read from here on, so a call without a command must end first.
    if (argc < 2)
        return usage_error("no command given");
    // Comes before the help text too, since on Windows it sets the mode of stdout.
    console_prepare();
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage_print(stdout);
        return output_finished(MMTOOL_EXIT_OK);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::puts("mmtool " MM_MAP_VERSION_STRING);
        return output_finished(MMTOOL_EXIT_OK);
    }
    for (const auto& command : commands) {
        // For "mmtool share X 4096" argc is 4 and the command gets the words from argv[2] on, X
        // and 4096.
        if (std::strcmp(argv[1], command.name) == 0)
            return command.run(tool_args(argv + 2, argv + argc));
    }
    return usage_error("unknown command \"%s\"", argv[1]);
}
