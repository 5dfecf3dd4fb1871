/*
 * Finds the namespace directories and walks their entries. for_each_named_entry opens each
 * directory through open_named_space, whose empty why tells a missing directory from a refused
 * one, and hands the visitor the raw file name, which named_entry_name turns into the caller's
 * spelling.
 */
#include "named_spaces_posix.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <unistd.h>

#include "named_format/layout.h"
#include "named_format/space.h"

std::string named_space_dir(nf_space space)
{
    std::string base = nf_shm_dir();
    if (space == NF_SPACE_GLOBAL)
        return base;
    char user_dir[NF_USER_DIR_SIZE];
    nf_user_dir(static_cast<unsigned>(geteuid()), user_dir);
    return base + "/" + user_dir + "/" NF_LOCAL_DIR;
}

// mmtool makes nothing: a namespace not made yet holds no entry.
int open_named_space(nf_space space, std::string* why)
{
    nf_space_result result;
    int fd = nf_space_open(nf_shm_dir(), space, 0, &nf_libc_calls, &result);
    if (fd < 0)
        *why = result.status == NF_SPACE_ABSENT ? "" : result.text;
    return fd;
}

std::string named_entry_name(nf_space space, const char* file)
{
    char object_name[NF_FILE_NAME_MAX + 1];
    if (!nf_name_decode(space, file, object_name))
        return "";
    return (space == NF_SPACE_GLOBAL ? "Global\\" : "") + std::string(object_name);
}

bool named_dot_file(nf_space space, const char* file)
{
    // In the global namespace the dot is looked for behind the prefix, so the file name must be at
    // least that long.
    return file[space == NF_SPACE_GLOBAL ? NF_GLOBAL_PREFIX_LENGTH : 0] == '.';
}

void for_each_named_entry(
    const std::function<void(nf_space space, int dir_fd, const char* file)>& visit,
    const std::function<void(nf_space space, const std::string& why)>& refused)
{
    for (nf_space space : {NF_SPACE_LOCAL, NF_SPACE_GLOBAL}) {
        std::string why;
        int fd = open_named_space(space, &why);
        DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
        if (dir == nullptr) {
            // A valid fd here means that fdopendir failed; its errno is read before close can
            // change it.
            if (fd >= 0)
                why = std::strerror(errno);
            if (!why.empty())
                refused(space, why);
            if (fd >= 0)
                close(fd);
            continue;
        }
        while (const struct dirent* entry = readdir(dir)) {
            if (nf_name_in_space(space, entry->d_name))
                visit(space, dirfd(dir), entry->d_name);
        }
        // Closes fd as well, which fdopendir took over; a visitor must not close the descriptor it
        // is lent.
        closedir(dir);
    }
}
