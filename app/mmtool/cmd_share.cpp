// mmtool share NAME SIZE
#include <cstdio>

#include "commands.h"
#include "console.h"
#include "named_memory.h"
#include "text_output.h"
#include "usage.h"

// One line of stdin without its line break; false at end of input, on an
// error or at an interrupt.
static bool read_command(std::string* line)
{
    line->clear();
    for (;;) {
        int c = std::getc(stdin);
        if (c == EOF)
            return !line->empty() && !std::ferror(stdin);
        if (c == '\n')
            break;
        line->push_back(static_cast<char>(c));
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return true;
}

int mmtool_share(const tool_args& args)
{
    if (args.size() != 2)
        return usage_error("share takes NAME SIZE");
    named_memory memory;
    if (!parse_named_memory(args, &memory))
        return MMTOOL_EXIT_USAGE;
    // The mapping object's handle is kept so that the name stays open to
    // other processes for as long as this one runs.
    owned_handle h = open_named_memory(memory, MMAP_MODE_READ | MMAP_MODE_WRITE,
                                       MMAP_OPEN_KEEP_MAPPING);
    if (h == nullptr)
        return MMTOOL_EXIT_FAILURE;
    if (!output_bytes("ready\n", 6))
        return MMTOOL_EXIT_FAILURE;

    // Held until a signal where nobody can send commands: the end of
    // /dev/null is no "done".
    if (!console_stdin_gives_commands()) {
        console_wait_for_interrupt();
        return MMTOOL_EXIT_OK;
    }
    const char* base = static_cast<const char*>(mmap_get_base_address(h.get()));
    std::string command;
    while (!console_interrupted() && read_command(&command)) {
        if (command == "show") {
            if (!output_text(base, memory.size))
                return MMTOOL_EXIT_FAILURE;
        } else if (!command.empty()) {
            std::fprintf(stderr, "mmtool: share knows only \"show\", not \"%s\"\n",
                         command.c_str());
        }
    }
    return MMTOOL_EXIT_OK;
}
