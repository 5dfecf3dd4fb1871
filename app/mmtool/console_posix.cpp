#include "console.h"

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

static volatile std::sig_atomic_t interrupted = 0;

static void note_interrupt(int)
{
    interrupted = 1;
}

void console_prepare()
{
    // Without SA_RESTART a read of stdin returns at the interrupt, so that
    // "share" destroys its handle: the layer's name of the memory then goes
    // at once instead of at the next sweep.
    struct sigaction action = {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool console_interrupted()
{
    return interrupted != 0;
}

bool console_stdin_gives_commands()
{
    if (isatty(STDIN_FILENO))
        return tcgetpgrp(STDIN_FILENO) == getpgrp();
    struct stat st;
    return fstat(STDIN_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

void console_wait_for_interrupt()
{
    // Blocked between the test and the wait, so that an interrupt that
    // comes in between is not lost until the next one.
    sigset_t stopping;
    sigset_t before;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopping, &before);
    while (!console_interrupted())
        sigsuspend(&before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
