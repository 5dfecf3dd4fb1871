#include "bench_files.h"

#include <cstdlib>
#include <map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Not a std::string: the folder is removed at exit, after the destructors
// of the statics made since it was, its name's among them.
char g_bench_dir[] = "/tmp/mm_map_bench.XXXXXX";

void remove_dir()
{
    const std::string dir = g_bench_dir;
    if (DIR* listing = opendir(dir.c_str())) {
        while (dirent* entry = readdir(listing)) {
            if (entry->d_name[0] != '.')
                unlink((dir + "/" + entry->d_name).c_str());
        }
        closedir(listing);
    }
    rmdir(dir.c_str());
}

void write_file(const std::string& path, size_t size)
{
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    std::vector<char> chunk(std::min<size_t>(size, 1u << 20));
    for (size_t i = 0; i < chunk.size(); i++)
        chunk[i] = static_cast<char>(i * 131 + 7);
    for (size_t done = 0; done < size; done += chunk.size()) {
        if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
            std::abort();
    }
    // Written back before any case maps it: the first views of pages still
    // being written out took several times as long as any later one.
    if (fdatasync(fd) != 0)
        std::abort();
    close(fd);
}

} // namespace

const std::string& bench_dir()
{
    static const std::string dir = [] {
        if (mkdtemp(g_bench_dir) == nullptr)
            std::abort();
        std::atexit(remove_dir);
        return std::string(g_bench_dir);
    }();
    return dir;
}

const std::string& bench_file(const std::string& name, size_t size)
{
    static std::map<std::string, std::string> paths;
    std::string& path = paths[name];
    if (path.empty()) {
        path = bench_dir() + "/" + name;
        write_file(path, size);
    }
    return path;
}

const std::string& sized_file(size_t size)
{
    return bench_file("data_" + std::to_string(size), size);
}
