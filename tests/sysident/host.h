// What the test itself finds out about the host, independently of sysident,
// and the environment calls the fake is driven with.
#ifndef SYSIDENT_TEST_HOST_H
#define SYSIDENT_TEST_HOST_H

#include <cstdint>

// The OS_TYPE_ code the running system must get, from the test's own query.
int32_t host_expected_os_type();
void host_set_env(const char* name, const char* value);
void host_unset_env(const char* name);

#endif
