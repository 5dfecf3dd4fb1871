// The consumer through the C++ header, in a project of an older standard:
// the package gives the standard the header needs. Maps the FILE that the C
// consumer wrote and prints the same line. Usage: app_cpp FILE
#include <mm_map/mm_map.hpp>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    auto file = mm_map::mapping::file(argv[1]);
    mm_map::open_result r = file.open();
    if (!r) {
        std::fprintf(stderr, "open: %s %s\n", r.error().status_name(),
                     r.error().system_text.c_str());
        return 1;
    }
    std::printf("%zu bytes: %.*s\n", r.view().size, static_cast<int>(r.view().size),
                reinterpret_cast<const char*>(r.view().data));
    return 0;
}
