/*
 * Walks the two namespace directories for entries whose names hold the stem and asks the file
 * locks whether anyone holds each one. Both public calls share that walk and differ in the visitor
 * they pass: one lists held entries, the other unlinks those not held. Off Linux the same
 * functions are stubs that find and remove nothing.
 */
#include "namespace_entries.h"

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "named_objects.h"
#endif

namespace test_support {

#if defined(__linux__)

namespace {

struct space {
    const char* label;
    std::string dir;
};

std::vector<space> spaces()
{
    return {{"local", "/dev/shm/mm_map-" + std::to_string(geteuid()) + "/v2"},
            {"global", "/dev/shm/mm_map-global-v2"}};
}

enum holder_state { NOT_HELD, HELD, LOOKED_AT, UNKNOWN };

// Holders hold read locks; a write lock is another process looking whether
// anyone holds the entry (its first use sweeps the namespace), for a moment.
holder_state holders_of(int fd)
{
    // Asking for a write lock meets readers and writers alike; a read lock would not conflict with
    // the holders' read locks. The zeroed struct also gives l_pid the 0 that F_OFD_GETLK needs.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = W32P_NAMED_HOLDER_BYTE;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return UNKNOWN;
    return lock.l_type == F_UNLCK ? NOT_HELD : lock.l_type == F_RDLCK ? HELD : LOOKED_AT;
}

template <typename visit_fn> void for_each_entry(const std::string& stem, visit_fn visit)
{
    for (const space& s : spaces()) {
        DIR* dir = opendir(s.dir.c_str());
        if (dir == nullptr)
            continue;
        while (dirent* entry = readdir(dir)) {
            if (std::string(entry->d_name).find(stem) == std::string::npos)
                continue;
            // A symbolic link fails to open, and a FIFO does not block the walk.
            int fd = openat(dirfd(dir), entry->d_name,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat st;
            if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid())
                visit(s, dirfd(dir), entry->d_name, holders_of(fd));
            if (fd >= 0)
                close(fd);
        }
        closedir(dir);
    }
}

} // namespace

bool namespace_entries_visible()
{
    return true;
}

std::vector<std::string> namespace_entries_with(const std::string& stem)
{
    std::vector<std::string> found;
    for_each_entry(stem, [&](const space& s, int, const char* name, holder_state held) {
        if (held == HELD)
            found.push_back(std::string(s.label) + "/" + name);
    });
    return found;
}

void remove_dead_entries_with(const std::string& stem)
{
    // An entry being looked at or in an unknown state is kept; just a certain NOT_HELD is
    // unlinked.
    for_each_entry(stem, [](const space&, int dir_fd, const char* name, holder_state held) {
        if (held == NOT_HELD)
            unlinkat(dir_fd, name, 0);
    });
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

void remove_dead_entries_with(const std::string&) {}

#endif

} // namespace test_support
