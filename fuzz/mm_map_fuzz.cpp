// libFuzzer target: each input is a sequence of operations on a few handles
// through the exported functions, with names from a small set or taken raw
// from the input. After every step it checks what holds whatever the input:
// statuses are documented ones, a text is recorded exactly by the failures
// that record one, the base is set exactly while the handle is open, and an
// open view can be read (and written when opened for writing).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "mem_map_capi.h"

namespace {

constexpr int FUZZ_HANDLES = 4;
constexpr size_t FUZZ_MAX_STEPS = 96;
constexpr uint8_t FUZZ_RAW_CHOICE = 0xF0; // choice bytes from here on take raw input
constexpr size_t FUZZ_RAW_NAME_MAX = 300; // past every length limit of names

std::string g_dir;
std::vector<std::string> g_file_names;
std::vector<std::string> g_map_names;
const uint32_t g_sizes[] = {0, 1, 100, 4096, 4097, 65536, 1u << 20, 0xFFFFFFFFu};

[[noreturn]] void fail(const char* what, int slot)
{
    std::fprintf(stderr, "invariant broken on handle %d: %s\n", slot, what);
    std::abort();
}

void write_file(const std::string& leaf, size_t size, char fill)
{
    std::string path = g_dir + "/" + leaf;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string content(size, fill);
    if (fd < 0 || write(fd, content.data(), size) != static_cast<ssize_t>(size))
        fail("cannot prepare the files", -1);
    close(fd);
}

// Every input starts from the same files; what an input created goes.
void reset_directory()
{
    if (DIR* dir = opendir(g_dir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string leaf = entry->d_name;
            if (leaf != "." && leaf != "..")
                unlink((g_dir + "/" + leaf).c_str());
        }
        closedir(dir);
    }
    write_file("f0", 8192, 'a');
    write_file("f1", 100, 'b');
}

void remove_directory()
{
    reset_directory();
    unlink((g_dir + "/f0").c_str());
    unlink((g_dir + "/f1").c_str());
    rmdir(g_dir.c_str());
}

class input {
public:
    input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | byte();
        return value;
    }
    // Raw names never hold a NUL; bytes of the input up to its length.
    std::string raw(size_t max)
    {
        size_t length = byte() % (max + 1);
        std::string text;
        for (size_t i = 0; i < length && !empty(); ++i) {
            uint8_t c = byte();
            text += static_cast<char>(c == 0 ? 1 : c);
        }
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct slot_state {
    mmap_handle* handle = nullptr;
    bool open = false;
    bool writable = false;
    uint32_t size = 0; // as the open reported it
    bool has_text = false;
    std::string text;
};

void check_fields(slot_state& s, int slot)
{
    void* base = mmap_get_base_address(s.handle);
    if ((base != nullptr) != s.open)
        fail("base address set while not open, or missing while open", slot);
    const char* text = mmap_get_last_system_error(s.handle);
    if ((text != nullptr) != s.has_text || (text != nullptr && s.text != text))
        fail("error text changed outside a failure that records one", slot);
    mmap_get_file_name(s.handle);
    mmap_get_map_name(s.handle);
    mmap_get_mode(s.handle);
    if (!s.open || s.size == 0)
        return;
    volatile char* view = static_cast<volatile char*>(base);
    char first = view[0];
    char last = view[s.size - 1];
    if (s.writable) {
        view[0] = static_cast<char>(first + 1);
        view[s.size - 1] = static_cast<char>(last + 1);
        if (view[s.size - 1] != static_cast<char>(last + 1) ||
            (s.size > 1 && view[0] != static_cast<char>(first + 1)))
            fail("a writable view does not keep what was written", slot);
    }
}

void open_slot(slot_state& s, int slot, uint32_t flags)
{
    bool was_open = s.open;
    uint32_t mode = mmap_get_mode(s.handle);
    int32_t status = mmap_open_ex(s.handle, flags);
    switch (status) {
    case MMAP_OK:
        break;
    case MMAP_ERR_OPEN_FILE:
    case MMAP_ERR_CREATE_MAPPING:
    case MMAP_ERR_MAP_VIEW:
    case MMAP_ERR_FILE_SIZE: {
        const char* text = mmap_get_last_system_error(s.handle);
        if (text == nullptr || *text == '\0')
            fail("a failure that records a text recorded none", slot);
        s.has_text = true;
        s.text = text;
        break;
    }
    case MMAP_ERR_NO_NAME: {
        // An empty map name is no name.
        const char* map_name = mmap_get_map_name(s.handle);
        if (mmap_get_file_name(s.handle) != nullptr || (map_name != nullptr && *map_name != '\0') ||
            !(mode & MMAP_MODE_SHARED))
            fail("no-name status with a name or without shared mode", slot);
        break;
    }
    default:
        fail("undocumented status", slot);
    }
    if (was_open && status != MMAP_OK)
        fail("an open handle failed to open again", slot);
    if (status == MMAP_OK && !was_open) {
        s.open = true;
        s.writable = (mode & MMAP_MODE_WRITE) != 0;
        // An existing named object is used whatever this open computed, so
        // an empty file can open with size 0 over someone else's object.
        s.size = mmap_get_size(s.handle);
    }
}

const char* choose_name(input& in, const std::vector<std::string>& names, std::string* raw,
                        const std::string& raw_prefix)
{
    uint8_t choice = in.byte();
    if (choice == 0)
        return nullptr;
    if (choice < FUZZ_RAW_CHOICE)
        return names[choice % names.size()].c_str();
    *raw = raw_prefix + in.raw(FUZZ_RAW_NAME_MAX);
    return raw->c_str();
}

void step(input& in, slot_state* slots)
{
    uint8_t op = in.byte();
    int slot = (op >> 4) % FUZZ_HANDLES;
    slot_state& s = slots[slot];
    if (s.handle == nullptr) {
        if (op & 1)
            mmap_destroy_handle(nullptr);
        s = slot_state();
        s.handle = mmap_create_handle();
        if (s.handle == nullptr)
            fail("no handle", slot);
        return;
    }
    std::string raw;
    switch (op % 8) {
    case 0:
        mmap_destroy_handle(s.handle);
        s = slot_state();
        return;
    case 1: {
        // Raw file names stay one entry of the directory: separators go, so
        // nothing is created outside it.
        const char* name = choose_name(in, g_file_names, &raw, g_dir + "/");
        for (size_t i = g_dir.size() + 1; i < raw.size(); ++i)
            if (raw[i] == '/' || raw[i] == '\\')
                raw[i] = '_';
        mmap_set_file_name(s.handle, name);
        break;
    }
    case 2:
        mmap_set_map_name(s.handle, choose_name(in, g_map_names, &raw, ""));
        break;
    case 3: {
        uint8_t choice = in.byte();
        uint32_t size = choice < FUZZ_RAW_CHOICE ? g_sizes[choice % 8] : in.word();
        if (mmap_set_size(s.handle, size) != size)
            fail("size not stored", slot);
        break;
    }
    case 4: {
        uint8_t bits = in.byte();
        uint32_t mode = (bits & 1 ? MMAP_MODE_READ : 0) | (bits & 2 ? MMAP_MODE_WRITE : 0) |
                        (bits & 4 ? MMAP_MODE_SHARED : 0);
        if (bits & 0x80)
            mode |= in.word();
        if (mmap_set_mode(s.handle, mode) != mode)
            fail("mode not stored", slot);
        break;
    }
    default: {
        uint8_t bits = in.byte();
        open_slot(s, slot, bits & 0x80 ? in.word() : bits & 1);
        break;
    }
    }
    check_fields(s, slot);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/mm_map_fuzz_XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
        fail("no directory", -1);
    g_dir = pattern;
    std::atexit(remove_directory);
    std::string stem = "mm_map_fuzz_" + std::to_string(getpid());
    g_file_names = {g_dir + "/f0",
                    g_dir + "/f1",
                    g_dir + "/./f0",
                    g_dir + "/missing",
                    g_dir + "/no_dir/f",
                    g_dir,
                    "",
                    std::string(300, 'p')};
    g_map_names = {
        stem,          "Local\\" + stem,      "Global\\" + stem,    "", "Foo\\" + stem, "\\" + stem,
        g_dir + "/f0", std::string(259, 'm'), std::string(260, 'm')};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    reset_directory();
    input in(data, size);
    slot_state slots[FUZZ_HANDLES];
    for (size_t n = 0; n < FUZZ_MAX_STEPS && !in.empty(); ++n)
        step(in, slots);
    for (slot_state& s : slots)
        mmap_destroy_handle(s.handle);
    return 0;
}
