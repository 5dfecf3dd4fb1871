#include "console.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

void console_prepare()
{
    // The C runtime's streams start in text mode and would turn "\n" into
    // "\r\n" on the way out and drop "\r" and stop at ^Z on the way in; "cat"
    // and "write -" move bytes as they are.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
}

// Ctrl+C keeps its default action and ends the process; the system closes
// every handle of an ending process, and with the last one the named memory.
bool console_interrupted()
{
    return false;
}

// NUL is a character device as the console is; only the console has a mode.
bool console_stdin_gives_commands()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    switch (GetFileType(in)) {
    case FILE_TYPE_PIPE:
        return true;
    case FILE_TYPE_CHAR:
        return GetConsoleMode(in, &mode) != 0;
    default:
        return false;
    }
}

void console_wait_for_interrupt()
{
    for (;;)
        Sleep(INFINITE);
}
