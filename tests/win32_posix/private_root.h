// Named objects of a test process live under roots of its own, so that its
// tests neither see nor disturb other users of the layer on the machine.
#ifndef WIN32_POSIX_INTERNAL_PRIVATE_ROOT_H
#define WIN32_POSIX_INTERNAL_PRIVATE_ROOT_H

#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace private_root {

// The root this process uses: the shm dir, where the layer makes its
// namespace directories; made and set before the first test runs.
const std::string& own();

// A new root, made empty, for a process started fresh; removed with
// everything in it when this process ends.
std::string fresh();

// The directories of a root: a user's own, its namespace of local names;
// and the entry of a "Global\" name, which stands in the root itself.
std::string user_dir(const std::string& root, uid_t user = geteuid());
std::string local_dir(const std::string& root, uid_t user = geteuid());
std::string global_entry(const std::string& root, const std::string& file);

} // namespace private_root

#endif
