#include "named_listing.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The layer's namespace, read as its README documents it: one regular file
// per name, the object's record at its end, and a holder's read lock on the
// byte at 2^62.
namespace {

const char NAMED_USER_DIR_FORMAT[] = "%s/mm_map-%u/v2";
const char NAMED_GLOBAL_DIR_FORMAT[] = "%s/mm_map-global-v2";
const unsigned char NAMED_MAGIC[8] = {0x6d, 0x6d, 0x5f, 0x6d, 0x61, 0x70, 0x02, 0x0a};
const size_t NAMED_RECORD_HEAD = 48;
const off_t NAMED_RECORD_ALIGN = 65536;
const off_t NAMED_HOLDER_BYTE = static_cast<off_t>(1) << 62;
const uint32_t NAMED_KIND_MEMORY = 1;
const uint32_t NAMED_KIND_FILE = 2;

struct record {
    uint32_t kind;
    uint64_t size;
    std::string path;
};

std::string shm_root()
{
    const char* setting = secure_getenv("MM_MAP_SHM_DIR");
    return setting != nullptr && *setting != '\0' ? setting : "/dev/shm";
}

std::string space_directory(bool global)
{
    char path[4096];
    if (global)
        std::snprintf(path, sizeof path, NAMED_GLOBAL_DIR_FORMAT, shm_root().c_str());
    else
        std::snprintf(path, sizeof path, NAMED_USER_DIR_FORMAT, shm_root().c_str(),
                      static_cast<unsigned>(geteuid()));
    return path;
}

// The layer keeps letters, digits, '_', '-' and inner '.'; every other byte
// is %XX. Names too long for that are a hash and cannot be spelled back.
bool decode_name(const char* file, std::string* name)
{
    if (file[0] == '#')
        return false;
    name->clear();
    for (const char* p = file; *p != '\0'; ++p) {
        if (*p != '%') {
            name->push_back(*p);
            continue;
        }
        if (p[1] == '\0' || p[2] == '\0')
            return false;
        char hex[3] = {p[1], p[2], '\0'};
        name->push_back(static_cast<char>(std::strtoul(hex, nullptr, 16)));
        p += 2;
    }
    return true;
}

std::string encode_name(const std::string& name)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string file;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool stays = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-' || (c == '.' && i > 0);
        if (stays) {
            file.push_back(static_cast<char>(c));
        } else {
            file.push_back('%');
            file.push_back(digits[c >> 4]);
            file.push_back(digits[c & 0xF]);
        }
    }
    return file;
}

bool read_record(int fd, off_t file_size, record* out)
{
    if (file_size < static_cast<off_t>(NAMED_RECORD_HEAD))
        return false;
    off_t offset = (file_size - static_cast<off_t>(NAMED_RECORD_HEAD)) / NAMED_RECORD_ALIGN *
                   NAMED_RECORD_ALIGN;
    size_t length = static_cast<size_t>(file_size - offset);
    if (length > NAMED_RECORD_HEAD + 4096)
        return false;
    char bytes[NAMED_RECORD_HEAD + 4096];
    if (pread(fd, bytes, length, offset) != static_cast<ssize_t>(length))
        return false;
    uint32_t path_length;
    std::memcpy(&out->kind, bytes + 8, 4);
    std::memcpy(&out->size, bytes + 16, 8);
    std::memcpy(&path_length, bytes + 40, 4);
    if (std::memcmp(bytes, NAMED_MAGIC, sizeof NAMED_MAGIC) != 0 ||
        NAMED_RECORD_HEAD + path_length != length)
        return false;
    out->path.assign(bytes + NAMED_RECORD_HEAD, path_length);
    return true;
}

const char* holder_state(int fd)
{
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = NAMED_HOLDER_BYTE;
    probe.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0)
        return "unknown";
    if (probe.l_type == F_UNLCK)
        return "not held";
    return probe.l_type == F_RDLCK ? "held" : "changing";
}

// Only regular files of ours are entries; nothing is followed and nothing
// waits, whatever another user left in a shared directory.
int open_entry(int dir_fd, const char* file, struct stat* st)
{
    int fd = openat(dir_fd, file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

named_object_info describe(int dir_fd, const char* file, bool global)
{
    named_object_info info{};
    std::string name;
    info.name = decode_name(file, &name) ? name
                                         : std::string("(a name too long to show: ") + file + ")";
    if (global)
        info.name = "Global\\" + info.name;
    struct stat st;
    int fd = open_entry(dir_fd, file, &st);
    if (fd < 0) {
        struct stat seen;
        bool foreign = fstatat(dir_fd, file, &seen, AT_SYMLINK_NOFOLLOW) == 0 &&
                       seen.st_uid != geteuid();
        info.kind = "?";
        info.holder = foreign ? "another user's (uid " + std::to_string(seen.st_uid) + ")"
                              : std::string("cannot be read: ") + std::strerror(errno);
        return info;
    }
    record rec;
    if (read_record(fd, st.st_size, &rec)) {
        info.size_known = true;
        info.size = rec.size;
        info.kind = rec.kind == NAMED_KIND_FILE     ? "file " + rec.path
                    : rec.kind == NAMED_KIND_MEMORY ? "memory"
                                                    : "?";
        info.holder = holder_state(fd);
    } else {
        info.kind = "?";
        info.holder = "being made, or no entry of the library";
    }
    close(fd);
    return info;
}

void list_space(bool global, std::vector<named_object_info>* objects)
{
    DIR* dir = opendir(space_directory(global).c_str());
    if (dir == nullptr)
        return;
    while (const struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        objects->push_back(describe(dirfd(dir), entry->d_name, global));
    }
    closedir(dir);
}

// The entry of a map name, opened, or -1.
int open_named_entry(const std::string& map_name, struct stat* st)
{
    bool global = map_name.rfind("Global\\", 0) == 0;
    std::string object = map_name;
    if (global)
        object = map_name.substr(7);
    else if (map_name.rfind("Local\\", 0) == 0)
        object = map_name.substr(6);
    std::string file = encode_name(object);
    if (file.size() > 255)
        return -1;
    int dir_fd = open(space_directory(global).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0)
        return -1;
    int fd = open_entry(dir_fd, file.c_str(), st);
    close(dir_fd);
    return fd;
}

} // namespace

bool list_named_objects(std::vector<named_object_info>* objects, std::string*)
{
    list_space(false, objects);
    list_space(true, objects);
    return true;
}

bool named_object_size(const std::string& map_name, uint64_t* size)
{
    struct stat st;
    int fd = open_named_entry(map_name, &st);
    if (fd < 0)
        return false;
    record rec;
    bool known = read_record(fd, st.st_size, &rec);
    close(fd);
    if (known)
        *size = rec.size;
    return known;
}

bool named_object_held(const std::string& map_name)
{
    struct stat st;
    int fd = open_named_entry(map_name, &st);
    if (fd < 0)
        return false;
    bool held = std::strcmp(holder_state(fd), "held") == 0;
    close(fd);
    return held;
}
