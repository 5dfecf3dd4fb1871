// Failures made on purpose: armed on one thread for one kind of call, the
// injector counts the calls of that kind that the library and the layer
// make there and makes the k-th of them fail. Other threads and other kinds
// of call pass untouched.
#ifndef FAULTS_FAULT_INJECTOR_H
#define FAULTS_FAULT_INJECTOR_H

namespace faults {

enum class call_kind {
    allocation, // malloc, calloc, realloc, nothrow new
    kernel,     // the Windows calls the core makes of the layer
    system,     // the system calls the layer makes
};

// fail_at 0 only counts. code is the error the failed call leaves: a
// last-error code for kernel calls, an errno value for system calls.
void arm(call_kind kind, int fail_at, unsigned code);
// Stops counting on this thread; returns the calls counted.
int disarm();

// The name of the call made to fail since arming, or nullptr.
const char* failed_call();

// While one lives, this thread's calls are neither counted nor failed: for
// what the test itself does between the calls under test.
class pause {
public:
    pause();
    ~pause();
    pause(const pause&) = delete;
    pause& operator=(const pause&) = delete;

private:
    bool was_armed_;
};

// For the wrappers: whether this call is the one to fail.
bool should_fail(call_kind kind, const char* call);
unsigned failure_code();

} // namespace faults

#endif
