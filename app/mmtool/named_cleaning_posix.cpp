/*
 * Removes entries that nobody holds, either those of given names or those that a walk of both
 * namespaces finds, and reports the outcomes. Both ways end in clean_entry, where
 * nf_entry_remove_if_dead decides and removes in one call and its result is put into words.
 * clean_name opens and closes its own directory descriptor, while the walk lends one that
 * for_each_named_entry closes.
 */
#include "named_cleaning.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "named_format/entry.h"
#include "named_spaces_posix.h"

// The same removal as the layer's sweep (named_format/entry.h): the write
// lock on the holder byte, which only an entry that nobody holds gives, and
// only an entry of the user's own, or of anyone's for root, whose
// directory's sticky bit lets nobody else remove it.
namespace {

uid_t remover()
{
    return geteuid() == 0 ? NF_ANY_OWNER : geteuid();
}

// Only looked at, for the text.
std::string not_ours(int dir_fd, const char* file)
{
    struct stat st;
    // AT_SYMLINK_NOFOLLOW judges a symbolic link itself, not the owner of what it points to.
    if (fstatat(dir_fd, file, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        nf_entry_is_owners(&st, NF_ANY_OWNER) && st.st_uid != geteuid()) {
        return "another user's (uid " + std::to_string(st.st_uid) + ")";
    }
    return "no entry of the library (not a regular file of one link)";
}

cleaned_entry clean_entry(nf_space space, int dir_fd, const char* file, const std::string& name)
{
    switch (nf_entry_remove_if_dead(space, dir_fd, file, remover())) {
    case NF_REMOVED:
        return {name, cleaning::removed, ""};
    case NF_LEFT_HELD:
        return {name, cleaning::left, "held"};
    case NF_LEFT_FOREIGN:
        return {name, cleaning::left, not_ours(dir_fd, file)};
    case NF_GONE:
        return {name, cleaning::absent, ""};
    case NF_FAILED:
        break;
    }
    // errno must still be the one of the failed removal, so no other call may come between the
    // switch and this line.
    return {name, cleaning::failed, std::strerror(errno)};
}

const char* refusal(nf_name_status status)
{
    switch (status) {
    case NF_NAME_TOO_LONG:
        return "longer than the 259 bytes of a kernel name";
    case NF_NAME_BAD_PATH:
        return "a kernel name never starts with a backslash";
    case NF_NAME_OK:
    case NF_NAME_NO_DIRECTORY:
        break;
    }
    return "the only namespaces are Local\\ and Global\\, and an object name has no backslash";
}

cleaned_entry clean_name(const std::string& name)
{
    nf_space space;
    char file[NF_FILE_NAME_MAX + 1];
    nf_name_status status = nf_name_parse(name.c_str(), &space, file);
    if (status != NF_NAME_OK)
        return {name, cleaning::failed, refusal(status)};
    std::string why;
    int dir_fd = open_named_space(space, &why);
    // An empty why means that the namespace's directory is not there yet, so the name is absent
    // and nothing has failed.
    if (dir_fd < 0)
        return {name, why.empty() ? cleaning::absent : cleaning::failed, why};
    cleaned_entry entry = clean_entry(space, dir_fd, file, name);
    close(dir_fd);
    return entry;
}

} // namespace

bool clean_named_objects(const std::vector<std::string>& names, std::vector<cleaned_entry>* entries,
                         std::string*)
{
    for (const std::string& name : names)
        entries->push_back(clean_name(name));
    // An empty list means every entry, so a call with names has to stop before the walk.
    if (!names.empty())
        return true;
    for_each_named_entry(
        [entries](nf_space space, int dir_fd, const char* file) {
            std::string name = named_entry_name(space, file);
            cleaned_entry entry = clean_entry(
                space, dir_fd, file, name.empty() ? named_space_dir(space) + "/" + file : name);
            // An entry that went away since the directory was read is dropped here, while
            // clean_name reports it as absent because its caller asked for that name.
            if (entry.outcome != cleaning::absent)
                entries->push_back(entry);
        },
        [entries](nf_space space, const std::string& why) {
            entries->push_back({named_space_dir(space), cleaning::failed, why});
        });
    return true;
}
