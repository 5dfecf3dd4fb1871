/*
 * Holds what mmtool says about its own command line. One function writes the whole help text to a
 * stream its caller picks, the other turns a rejected argument into a message on stderr and an
 * exit status. They share no state and can be called in any order; the error path only points to
 * --help, so the message isn't buried under the full text.
 */
#include "usage.h"

#include <cstdarg>

#include "commands.h"

void usage_print(std::FILE* stream)
{
    // The result of fputs is not looked at here. A failed write stays in the stream's error
    // indicator, where a later check of the stream can still find it.
    std::fputs(
        "usage:\n"
        "  mmtool cat FILE                       write a file to stdout through a read-only view\n"
        "  mmtool info FILE [--size N]           size, base address, mode and map name of a file's\n"
        "                                        view, and whether a second handle joins it\n"
        "  mmtool info --name NAME --size N      the same for named memory\n"
        "  mmtool share NAME SIZE                create named memory and hold it until interrupted\n"
        "                                        or until stdin closes; a line \"show\" on stdin\n"
        "                                        prints its text\n"
        "  mmtool read NAME SIZE [OFFSET LEN] [--hex|--raw]\n"
        "                                        print named memory as text, up to the first NUL\n"
        "                                        (default: all SIZE bytes); --hex: as a dump of\n"
        "                                        offsets, hex and text, like xxd; --raw: the bytes\n"
        "                                        as they are, for a pipe\n"
        "  mmtool write NAME SIZE OFFSET TEXT|-  write TEXT (or all of stdin) at OFFSET; no NUL is\n"
        "                                        added\n"
        "  mmtool write --file FILE OFFSET TEXT|-\n"
        "                                        the same into a file through a view; a file that\n"
        "                                        ends before the text does is made longer, a\n"
        "                                        missing one is created\n"
        "  mmtool list                           named objects of this user and of Global\\ (Linux):\n"
        "                                        name, size as made, whether a holder lives, kind\n"
        "  mmtool clean [NAME...]                remove what killed holders left of named objects\n"
        "                                        (Linux): the entries of the names (default: all of\n"
        "                                        this user's and of Global\\) that nobody holds; a\n"
        "                                        user removes its own, root anyone's\n"
        "  mmtool --version                      print the version\n"
        "  mmtool --help\n"
        "\n"
        "Numbers are decimal, SIZE is 1 to 4294967295 bytes. Named memory lives while some\n"
        "process holds it (a running \"mmtool share\"): read and write fail on a name that\n"
        "nobody holds, whose memory would be fresh and gone when they end.\n"
        "Exit status: 0 success, 1 failure (of the library, or reading or writing), 2 bad usage.\n",
        stream);
}

// Returns the status so that a command can reject its arguments in one statement, return
// usage_error(...). With the format "bad size %s" and the argument "x", stderr gets "mmtool: bad
// size x" and then the hint.
int usage_error(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("mmtool: ", stderr);
    // This uses up args: another pass over them would need a va_copy made before it.
    std::vfprintf(stderr, format, args);
    // The leading line break ends the caller's message, so formats are passed without one of their
    // own.
    std::fputs("\nrun \"mmtool --help\" for usage\n", stderr);
    va_end(args);
    return MMTOOL_EXIT_USAGE;
}
