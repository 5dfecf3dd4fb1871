/*
 * Finds, on Linux, the entries under the effective user's directory whose names contain a given
 * stem; elsewhere the list is always empty, and the visibility query returns false to tell that
 * from a real absence.
 */
#include "namespace_entries.h"

#if defined(__linux__)
#include <dirent.h>
#include <unistd.h>
#endif

namespace stress {

#if defined(__linux__)

bool namespace_entries_visible()
{
    return true;
}

std::vector<std::string> namespace_entries_with(const std::string& stem)
{
    std::vector<std::string> found;
    const std::string root = "/dev/shm/mm_map-" + std::to_string(geteuid()) + "/";
    for (const char* space : {"local", "global"}) {
        DIR* dir = opendir((root + space).c_str());
        // A directory that is missing or cannot be opened counts as holding no entries.
        if (dir == nullptr)
            continue;
        // Results keep readdir's unsorted order, and an empty stem would match "." and ".." too.
        while (dirent* entry = readdir(dir)) {
            if (std::string(entry->d_name).find(stem) != std::string::npos)
                found.push_back(std::string(space) + "/" + entry->d_name);
        }
        closedir(dir);
    }
    return found;
}

#else

bool namespace_entries_visible()
{
    return false;
}

std::vector<std::string> namespace_entries_with(const std::string&)
{
    return {};
}

#endif

} // namespace stress
