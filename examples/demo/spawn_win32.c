/*
 * Finds this executable's own path, so that self is not needed, and blocks until the child started
 * from it has ended.
 */
#include "spawn.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

int spawn_self_and_wait(const char* self, const char* arg1, const char* arg2)
{
    char path[MAX_PATH];
    char command[3 * MAX_PATH];
    (void)self;
    if (GetModuleFileNameA(NULL, path, sizeof path) == 0)
        return -1;
    /* The quotes keep a path or arg2 with spaces in one piece; arg1 goes in bare, so it must hold
       none. */
    snprintf(command, sizeof command, "\"%s\" %s \"%s\"", path, arg1, arg2);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(path, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = (DWORD)-1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)code;
}
