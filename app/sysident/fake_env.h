#ifndef SYSIDENT_FAKE_ENV_H
#define SYSIDENT_FAKE_ENV_H

#include <stddef.h>

/* Copies the value of environment variable name into buf (NUL-terminated).
 * Returns 0 when it is unset or does not fit. */
int sysident_read_env(const char* name, char* buf, size_t size);

#endif
