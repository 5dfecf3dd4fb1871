// Named objects of a test process live under roots of its own, so that its
// tests neither see nor disturb other users of the layer on the machine.
#ifndef WIN32_POSIX_INTERNAL_PRIVATE_ROOT_H
#define WIN32_POSIX_INTERNAL_PRIVATE_ROOT_H

#include <string>

namespace private_root {

// The root this process uses; set before any test runs.
const std::string& own();

// A new root not yet made, for a process started fresh; removed with
// everything in it when this process ends.
std::string fresh();

}  // namespace private_root

#endif
