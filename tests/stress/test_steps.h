// How many operations a stress or fault test makes: its own default, or
// MM_MAP_TEST_STEPS when set, so that slow runs (Valgrind, say) ask for fewer.
#ifndef STRESS_TEST_STEPS_H
#define STRESS_TEST_STEPS_H

#include <cstdlib>

namespace stress {

inline int test_steps(int default_steps)
{
    const char* value = std::getenv("MM_MAP_TEST_STEPS");
    int steps = value != nullptr ? std::atoi(value) : 0;
    return steps > 0 ? steps : default_steps;
}

} // namespace stress

#endif
