#include "named_spaces_posix.h"

#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <unistd.h>

#include "named_format/layout.h"

std::string named_space_dir(nf_space space)
{
    const char* setting = secure_getenv(NF_SHM_DIR_SETTING);
    std::string base = setting != nullptr && *setting != '\0' ? setting : NF_SHM_DIR_DEFAULT;
    if (space == NF_SPACE_GLOBAL)
        return base + "/" NF_GLOBAL_DIR;
    char user_dir[NF_USER_DIR_SIZE];
    nf_user_dir(static_cast<unsigned>(geteuid()), user_dir);
    return base + "/" + user_dir + "/" NF_LOCAL_DIR;
}

std::string named_entry_name(nf_space space, const char* file)
{
    char object_name[NF_FILE_NAME_MAX + 1];
    if (!nf_name_decode(file, object_name))
        return "";
    return (space == NF_SPACE_GLOBAL ? "Global\\" : "") + std::string(object_name);
}

void for_each_named_entry(
    const std::function<void(nf_space space, int dir_fd, const char* file)>& visit)
{
    for (nf_space space : {NF_SPACE_LOCAL, NF_SPACE_GLOBAL}) {
        DIR* dir = opendir(named_space_dir(space).c_str());
        if (dir == nullptr)
            continue;
        while (const struct dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                visit(space, dirfd(dir), entry->d_name);
        }
        closedir(dir);
    }
}
