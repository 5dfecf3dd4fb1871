// What named objects a test left: the live entries of the POSIX layer's
// namespace directories in /dev/shm (named_format/layout.h) whose file
// names hold a stem. The stem must be made of letters, digits and '_',
// which the layer's file names keep as they are.
#ifndef TEST_SUPPORT_NAMESPACE_ENTRIES_H
#define TEST_SUPPORT_NAMESPACE_ENTRIES_H

#include <string>
#include <vector>

namespace test_support {

// Whether there is such a directory to look at: Linux only.
bool namespace_entries_visible();

// In the directory of the namespace directories, shm_dir: the user's own
// directory, and the directory of its local names in that. Linux only.
std::string user_namespace_dir(const std::string& shm_dir, unsigned user);
std::string local_namespace_dir(const std::string& shm_dir, unsigned user);

// "local/NAME" or "global/NAME" for each entry that some holder holds;
// empty where not visible.
std::vector<std::string> namespace_entries_with(const std::string& stem);

// Removes this user's entries with the stem that nobody holds, so that a
// run starts from the same state as the one before it.
void remove_dead_entries_with(const std::string& stem);

} // namespace test_support

#endif
