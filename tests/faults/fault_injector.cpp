/*
 * Keeps a per-thread record of which kind of call is armed, how many were seen and which one is to
 * fail. Arming starts a fresh record, and the wrappers then ask should_fail before each real call
 * and take the error to leave from failure_code. Disarming only stops the counting, so the count
 * and the failed call's name stay readable until the next arm.
 */
#include "fault_injector.h"

namespace faults {

namespace {

// Constant-initialised: the allocation wrappers read it before any dynamic
// initialisation could have run.
struct injector_state {
    bool armed;
    call_kind kind;
    int count;
    int fail_at;
    unsigned code;
    const char* failed;
};

thread_local injector_state state = {false, call_kind::allocation, 0, 0, 0, nullptr};

} // namespace

void arm(call_kind kind, int fail_at, unsigned code)
{
    state = {true, kind, 0, fail_at, code, nullptr};
}

int disarm()
{
    state.armed = false;
    return state.count;
}

const char* failed_call()
{
    return state.failed;
}

// The earlier state is saved, not assumed, so an inner pause that ends does not re-arm the thread
// while an outer one still lives.
pause::pause() : was_armed_(state.armed)
{
    state.armed = false;
}

pause::~pause()
{
    state.armed = was_armed_;
}

bool should_fail(call_kind kind, const char* call)
{
    if (!state.armed || state.kind != kind)
        return false;
    // Equality makes exactly one call fail: with fail_at 3 the third fails and the fourth passes
    // again. The count is already 1 at the first comparison, so fail_at 0 does not match.
    if (++state.count != state.fail_at)
        return false;
    state.failed = call;
    return true;
}

unsigned failure_code()
{
    return state.code;
}

} // namespace faults
