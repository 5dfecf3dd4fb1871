// What each platform needs of the standard streams and of an interrupt.
#ifndef MMTOOL_CONSOLE_H
#define MMTOOL_CONSOLE_H

// Called once before any command runs.
void console_prepare();

// Whether an interrupt asked a waiting command to stop and clean up.
bool console_interrupted();

// Whether stdin is a terminal of which this process is in the foreground,
// or a pipe: where someone may type or send commands. A script's job in the
// background reads /dev/null (its end comes at once) or would be stopped
// by the terminal at its first read.
bool console_stdin_gives_commands();

// Returns once an interrupt (SIGINT, SIGTERM; Ctrl+C on Windows, where it
// ends the process) asked to stop.
void console_wait_for_interrupt();

#endif
