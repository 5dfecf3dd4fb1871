/*
 * Walks the local and global namespace directories on Linux and hands a callback those entries
 * that contain the stem, can be opened and belong to the effective user, together with their
 * holder state. Listing keeps the held ones, while removal passes every match to the format's own
 * removal call. On other platforms the same functions find and do nothing.
 */
#include "namespace_entries.h"

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "named_format/entry.h"
#include "named_format/layout.h"
#include "named_format/space.h"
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
    // NF_LOCAL_DIR has to be a string literal, since it is joined to "/" at compile time.
    return user_namespace_dir(shm_dir, user) + "/" NF_LOCAL_DIR;
}

namespace {

// Through the format's way in, as the layer and mmtool reach it.
template <typename visit_fn> void for_each_entry(const std::string& stem, visit_fn visit)
{
    for (nf_space space : {NF_SPACE_LOCAL, NF_SPACE_GLOBAL}) {
        nf_space_result result;
        int dir_fd = nf_space_open(NF_SHM_DIR_DEFAULT, space, 0, &nf_libc_calls, &result);
        // On success the stream owns dir_fd and closedir closes it; on failure it is still ours to
        // close.
        DIR* dir = dir_fd >= 0 ? fdopendir(dir_fd) : nullptr;
        if (dir == nullptr) {
            if (dir_fd >= 0)
                close(dir_fd);
            continue;
        }
        const char* label = space == NF_SPACE_GLOBAL ? "global" : "local";
        while (dirent* entry = readdir(dir)) {
            if (!nf_name_in_space(space, entry->d_name) ||
                std::string(entry->d_name).find(stem) == std::string::npos)
                continue;
            struct stat st;
            int fd;
            if (nf_entry_open(dirfd(dir), entry->d_name, O_RDONLY, &st, &fd) != NF_LOOK_OPEN)
                continue;
            // The holder state is read from fd before visit runs, and fd stays open until visit
            // returns.
            if (st.st_uid == geteuid())
                visit(space, label, dirfd(dir), entry->d_name, nf_entry_holder(fd));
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
    for_each_entry(stem, [&](nf_space, const char* label, int, const char* name, nf_holder held) {
        if (held == NF_HELD)
            found.push_back(std::string(label) + "/" + name);
    });
    return found;
}

void remove_dead_entries_with(const std::string& stem)
{
    for_each_entry(stem, [](nf_space space, const char*, int dir_fd, const char* name, nf_holder) {
        // The holder state seen by the walk goes unused: it may be out of date by now, so this
        // call decides from the directory and name.
        nf_entry_remove_if_dead(space, dir_fd, name, geteuid());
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
