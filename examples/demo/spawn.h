/* Starts this same program again with two arguments and waits for it. */
#ifndef MM_MAP_DEMO_SPAWN_H
#define MM_MAP_DEMO_SPAWN_H

/* Returns the child's exit code, or -1 when it could not be started. */
int spawn_self_and_wait(const char* self, const char* arg1, const char* arg2);

#endif
