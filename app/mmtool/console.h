// What each platform needs of the standard streams and of an interrupt.
#ifndef MMTOOL_CONSOLE_H
#define MMTOOL_CONSOLE_H

// Called once before any command runs.
void console_prepare();

// Whether an interrupt asked a waiting command to stop and clean up.
bool console_interrupted();

#endif
