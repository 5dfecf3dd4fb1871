#include "named_listing.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "named_format/entry.h"
#include "named_format/record.h"
#include "named_format/space.h"
#include "named_spaces_posix.h"

// The layer's namespace, read as the format of named objects gives it:
// one regular file per name, the object's record at its end or in its
// extended attribute, and a holder's read lock on the holder byte. An
// entry is made or removed in a few system calls, while its maker or
// remover has the write lock, and may be seen without a record just
// before: such an entry is shown as changing or being made, never as a
// failure.
namespace {

const char* holder_text(nf_holder holder)
{
    switch (holder) {
    case NF_NOT_HELD:
        return "not held";
    case NF_HELD:
        return "held";
    case NF_CHANGING:
        return "changing";
    case NF_HOLDER_UNKNOWN:
        break;
    }
    return "unknown";
}

// The row of an entry that was not opened, with why; false when it is
// gone, removed since the directory was read.
bool unopened(nf_look look, const struct stat& seen, named_object_info* info)
{
    int error = errno;
    switch (look) {
    case NF_LOOK_OPEN:
    case NF_LOOK_GONE:
        return false;
    case NF_LOOK_NOT_ENTRY:
        info->holder = std::string("no entry: ") + nf_kind_of(seen.st_mode) + " of uid " +
                       std::to_string(seen.st_uid);
        return true;
    case NF_LOOK_SHUT:
        if (seen.st_uid != geteuid()) {
            info->holder = "another user's (uid " + std::to_string(seen.st_uid) + ")";
            return true;
        }
        break;
    case NF_LOOK_FAILED:
        break;
    }
    info->holder = std::string("cannot be read: ") + std::strerror(error);
    return true;
}

// The record is read only when nobody is changing the entry: a half-made
// one would show what it is not.
bool describe(nf_space space, int dir_fd, const char* file, named_object_info* info)
{
    *info = named_object_info{};
    info->name = named_entry_name(space, file);
    if (info->name.empty())
        info->name = std::string("(a name too long to show: ") + file + ")";
    info->kind = "?";
    struct stat st;
    int fd;
    nf_look look = nf_entry_open(dir_fd, file, O_RDONLY, &st, &fd);
    if (look != NF_LOOK_OPEN)
        return unopened(look, st, info);
    nf_holder holder = nf_entry_holder(fd);
    unsigned char bytes[NF_RECORD_SIZE_MAX];
    nf_record record;
    if (holder == NF_CHANGING) {
        info->holder = holder_text(holder);
    } else if (!nf_record_read(fd, static_cast<uint64_t>(st.st_size), bytes, &record)) {
        info->holder = "being made";
    } else {
        info->size_known = true;
        info->size = record.size;
        info->kind = record.kind == NF_RECORD_FILE
                         ? "file " + std::string(record.path, record.path_length)
                         : "memory";
        info->holder = holder_text(holder);
    }
    close(fd);
    return true;
}

// The entry of a map name, opened; -1, with *told false when only the
// library can tell what stands there: a namespace that may not be used,
// another user's entry or what is no entry.
int open_named_entry(const std::string& map_name, struct stat* st, bool* told)
{
    *told = true;
    nf_space space;
    char file[NF_FILE_NAME_MAX + 1];
    if (nf_name_parse(map_name.c_str(), &space, file) != NF_NAME_OK)
        return -1;
    std::string why;
    int dir_fd = open_named_space(space, &why);
    if (dir_fd < 0) {
        *told = why.empty();
        return -1;
    }
    int fd = -1;
    nf_look look = nf_entry_open(dir_fd, file, O_RDONLY, st, &fd);
    close(dir_fd);
    *told = look == NF_LOOK_OPEN || look == NF_LOOK_GONE;
    return look == NF_LOOK_OPEN ? fd : -1;
}

} // namespace

bool list_named_objects(std::vector<named_object_info>* objects, std::string* why)
{
    bool usable = true;
    for_each_named_entry(
        [objects](nf_space space, int dir_fd, const char* file) {
            named_object_info info;
            if (!named_dot_file(space, file) && describe(space, dir_fd, file, &info))
                objects->push_back(info);
        },
        [&usable, why](nf_space, const std::string& refusal) {
            *why = usable ? refusal : *why + "; " + refusal;
            usable = false;
        });
    return usable;
}

bool named_object_size(const std::string& map_name, uint64_t* size)
{
    struct stat st;
    bool told;
    int fd = open_named_entry(map_name, &st, &told);
    if (fd < 0)
        return false;
    unsigned char bytes[NF_RECORD_SIZE_MAX];
    nf_record record;
    bool known = nf_entry_holder(fd) != NF_CHANGING &&
                 nf_record_read(fd, static_cast<uint64_t>(st.st_size), bytes, &record);
    close(fd);
    if (known)
        *size = record.size;
    return known;
}

holding named_object_holding(const std::string& map_name)
{
    struct stat st;
    bool told;
    int fd = open_named_entry(map_name, &st, &told);
    if (fd < 0)
        return told ? holding::not_held : holding::not_told;
    bool held = nf_entry_holder(fd) == NF_HELD;
    close(fd);
    return held ? holding::held : holding::not_held;
}
