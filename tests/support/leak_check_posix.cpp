/*
 * Reads the process's shared mappings and open descriptors from /proc/self and turns each into one
 * line of text. Snapshots are compared by these whole lines.
 */
#include "leak_check.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <unistd.h>

namespace test_support {

namespace {

// Shared mappings of /proc/self/maps: the 's' in the permissions marks
// them; private mappings of libraries and the heap are never views.
std::set<std::string> shared_mappings()
{
    std::set<std::string> views;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        // Takes the rest of the line, since a path may contain spaces.
        std::getline(fields >> std::ws, path);
        if (perms.size() >= 4 && perms[3] == 's')
            views.insert(range + " " + path);
    }
    return views;
}

std::set<std::string> descriptors()
{
    std::set<std::string> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return fds;
    // The scan's own descriptor is closed before returning, so listing it would record something
    // already gone.
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        int fd = std::atoi(entry->d_name);
        if (fd == own)
            continue;
        char target[PATH_MAX];
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminator, so one byte stays free for it; on failure n is -1 and the
        // target becomes empty.
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        target[n > 0 ? n : 0] = '\0';
        // With the target included, a descriptor number reused for another file still counts as
        // new.
        fds.insert(std::string(entry->d_name) + " -> " + target);
    }
    closedir(dir);
    return fds;
}

} // namespace

resource_snapshot resource_snapshot::take()
{
    resource_snapshot s;
    s.views = shared_mappings();
    s.handles = descriptors();
    return s;
}

} // namespace test_support
