// What named objects a test left: the entries of the POSIX layer's namespace
// directories (/dev/shm/mm_map-<uid>/local and global) whose file names hold
// a stem. The stem must be made of letters, digits and '_', which the
// layer's file names keep as they are.
#ifndef STRESS_NAMESPACE_ENTRIES_H
#define STRESS_NAMESPACE_ENTRIES_H

#include <string>
#include <vector>

namespace stress {

// Whether there is such a directory to look at: Linux only.
bool namespace_entries_visible();

// "local/NAME" or "global/NAME" for each entry; empty where not visible.
std::vector<std::string> namespace_entries_with(const std::string& stem);

} // namespace stress

#endif
