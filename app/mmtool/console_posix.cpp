#include "console.h"

#include <csignal>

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
