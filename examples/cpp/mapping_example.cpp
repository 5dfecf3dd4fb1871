// Maps a file read-only and prints its size and first line.
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "mm_map.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    auto file = mm_map::mapping::file(argv[1]).mode(MMAP_MODE_READ | MMAP_MODE_SHARED);
    mm_map::open_result r = file.open();
    if (!r) {
        std::fprintf(stderr, "%s: %s", r.error().status_name(), r.error().system_text.c_str());
        return 1;
    }
    const char* text = reinterpret_cast<const char*>(r.view().data);
    // printf's precision is an int: a longer first line is shown in part.
    size_t shown = r.view().size < INT_MAX ? r.view().size : INT_MAX;
    const void* end = std::memchr(text, '\n', shown);
    int line = static_cast<int>(end ? static_cast<const char*>(end) - text
                                    : static_cast<std::ptrdiff_t>(shown));
    std::printf("%zu bytes, shared as \"%s\", first line: %.*s\n", r.view().size, file.map_name(),
                line, text);
    return 0;
}
