#include "spawn.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int spawn_self_and_wait(const char* self, const char* arg1, const char* arg2)
{
    char* argv[] = {(char*)self, (char*)arg1, (char*)arg2, NULL};
    pid_t pid;
    /* /proc/self/exe, not argv[0]: the demo may have been started through PATH. */
    if (posix_spawn(&pid, "/proc/self/exe", NULL, NULL, argv, environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
