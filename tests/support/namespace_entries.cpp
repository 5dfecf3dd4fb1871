#include "namespace_entries.h"

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "named_format/entry.h"
#include "named_format/layout.h"
#endif

namespace test_support {

#if defined(__linux__)

std::string user_namespace_dir(const std::string& shm_dir, unsigned user)
{
    char dir[NF_USER_DIR_SIZE];
    nf_user_dir(user, dir);
    return shm_dir + "/" + dir;
}

std::string local_namespace_dir(const std::string& shm_dir, unsigned user)
{
    return user_namespace_dir(shm_dir, user) + "/" NF_LOCAL_DIR;
}

namespace {

struct space {
    const char* label;
    std::string dir;
};

std::vector<space> spaces()
{
    return {{"local", local_namespace_dir(NF_SHM_DIR_DEFAULT, geteuid())},
            {"global", NF_SHM_DIR_DEFAULT "/" NF_GLOBAL_DIR}};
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
            int fd = openat(dirfd(dir), entry->d_name,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat st;
            if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid())
                visit(s, dirfd(dir), entry->d_name, nf_entry_holder(fd));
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
    for_each_entry(stem, [&](const space& s, int, const char* name, nf_holder held) {
        if (held == NF_HELD)
            found.push_back(std::string(s.label) + "/" + name);
    });
    return found;
}

void remove_dead_entries_with(const std::string& stem)
{
    for_each_entry(stem, [](const space&, int dir_fd, const char* name, nf_holder) {
        nf_entry_remove_if_dead(dir_fd, name, geteuid());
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
