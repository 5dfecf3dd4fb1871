// The shared opens measured a second way, unlike mm_map_bench in what
// could change a figure: wall time instead of CPU time, without Google
// Benchmark, rounds in which mm_map and the direct calls take turns for at
// least a given time each (which starts each round is alternated), and the
// files in a folder that also holds many hard links of the file (40,000 by
// default), which the path lookups of both sides and the cold cycles
// meet. Paths are given absolute, or relative to the folder with
// --relative. Prints {"results": [{"name", "median_ns", "rounds_ns"}]}, as
// bench/run.py reads it.
//
// Usage: shared_open_rounds [--rounds N] [--side-ms MS] [--links N] [--relative]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "direct_calls.h"
#include "mem_map_capi.h"

namespace {

typedef std::chrono::steady_clock rounds_clock;

const size_t ROUNDS_FILE_SIZE = 1u << 20;

struct settings {
    int rounds = 15;
    double side_seconds = 0.02;
    long links = 40000;
    bool relative = false;
};

struct folder {
    std::string path;
    std::string file;               // as the cycles name it
    std::vector<std::string> links; // the unused ones never opened before
    size_t next_link = 0;
    unsigned long made = 0;
};

void fail(const char* what)
{
    std::fprintf(stderr, "shared_open_rounds: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

std::string folder_path(const folder& f, const std::string& name, bool relative)
{
    return relative ? name : f.path + "/" + name;
}

void add_links(folder& f, long count, bool relative)
{
    std::string target = f.path + "/data";
    for (long i = 0; i < count; i++) {
        std::string name = "link." + std::to_string(f.made++);
        if (link(target.c_str(), (f.path + "/" + name).c_str()) != 0)
            fail("link");
        f.links.push_back(folder_path(f, name, relative));
    }
}

// The used links make way for as many new ones, outside the timing: the
// folder keeps its size, and the file stays below the file system's limit
// of links.
void renew_links(folder& f, const settings& s, size_t least)
{
    size_t used = f.next_link;
    for (size_t i = 0; i < f.next_link; i++)
        unlink((f.path + "/" + f.links[i].substr(f.links[i].rfind('/') + 1)).c_str());
    f.links.erase(f.links.begin(), f.links.begin() + static_cast<long>(f.next_link));
    add_links(f, static_cast<long>(std::max(used, least)), s.relative);
    f.next_link = 0;
}

void make_folder(folder& f, const settings& s)
{
    char path[] = "/tmp/mm_map_rounds.XXXXXX";
    if (mkdtemp(path) == nullptr)
        fail("mkdtemp");
    f.path = path;
    int fd = open((f.path + "/data").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    std::vector<char> bytes(ROUNDS_FILE_SIZE, 'x');
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        fdatasync(fd) != 0) {
        fail("data file");
    }
    close(fd);
    f.file = folder_path(f, "data", s.relative);
    add_links(f, s.links, s.relative);
    if (s.relative && chdir(f.path.c_str()) != 0)
        fail("chdir");
}

void remove_folder(const folder& f)
{
    for (const std::string& link_path : f.links)
        unlink((f.path + "/" + link_path.substr(link_path.rfind('/') + 1)).c_str());
    unlink((f.path + "/data").c_str());
    rmdir(f.path.c_str());
}

bool mm_map_cycle(const std::string& path)
{
    mmap_handle* handle = mmap_create_handle();
    mmap_set_file_name(handle, path.c_str());
    mmap_set_mode(handle, MMAP_MODE_READ | MMAP_MODE_SHARED);
    int32_t status = mmap_open(handle);
    if (status != MMAP_OK)
        std::fprintf(stderr, "shared_open_rounds: %s: %s\n", path.c_str(),
                     mmap_get_last_system_error(handle));
    mmap_destroy_handle(handle);
    return status == MMAP_OK;
}

// The same direct calls as every other figure's.
bool direct_cycle(const std::string& path)
{
    return direct_map_file(path, false, leave_untouched);
}

typedef bool (*cycle)(const std::string& path);

struct side {
    const char* name;
    cycle run;
    bool cold;
    std::vector<double> rounds_ns;
};

// Cycles for at least the side's time, in batches of 64 between looks at
// the clock: nanoseconds per cycle.
double time_side(side& s, folder& f, const settings& set)
{
    const size_t batch = 64;
    size_t cycles = 0;
    double before = 0.0; // timed before the last pause for new links
    rounds_clock::time_point start = rounds_clock::now();
    double spent = 0.0;
    while (spent < set.side_seconds) {
        if (s.cold && f.next_link + batch > f.links.size()) {
            before = spent;
            renew_links(f, set, batch);
            start = rounds_clock::now();
        }
        for (size_t i = 0; i < batch; i++) {
            const std::string& path = s.cold ? f.links[f.next_link++] : f.file;
            if (!s.run(path))
                std::exit(1);
        }
        cycles += batch;
        spent = before + std::chrono::duration<double>(rounds_clock::now() - start).count();
    }
    return spent * 1e9 / static_cast<double>(cycles);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

settings parse(int argc, char** argv)
{
    settings s;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--rounds" && has_value) {
            s.rounds = std::atoi(argv[++i]);
        } else if (arg == "--side-ms" && has_value) {
            s.side_seconds = std::atof(argv[++i]) / 1e3;
        } else if (arg == "--links" && has_value) {
            s.links = std::atol(argv[++i]);
        } else if (arg == "--relative") {
            s.relative = true;
        } else {
            std::fprintf(stderr,
                         "usage: shared_open_rounds [--rounds N] [--side-ms MS] [--links N] "
                         "[--relative]\n");
            std::exit(2);
        }
    }
    if (s.rounds < 1 || s.side_seconds <= 0.0 || s.links < 1) {
        std::fprintf(stderr, "shared_open_rounds: rounds, time and links must be positive\n");
        std::exit(2);
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    settings set = parse(argc, argv);
    folder f;
    make_folder(f, set);
    // Pairs that take turns in each round: the shared open and the direct
    // calls, on the one file and on paths never opened before.
    std::vector<side> sides = {{"shared_rounds/read/mm_map/same", mm_map_cycle, false, {}},
                               {"shared_rounds/read/direct/same", direct_cycle, false, {}},
                               {"shared_rounds/read/mm_map/cold", mm_map_cycle, true, {}},
                               {"shared_rounds/read/direct/cold", direct_cycle, true, {}}};
    // A first pass warms the caches and the library up, and is not kept.
    for (side& s : sides)
        time_side(s, f, set);
    for (int round = 0; round < set.rounds; round++) {
        for (size_t pair = 0; pair < sides.size(); pair += 2) {
            size_t first = pair + static_cast<size_t>(round % 2);
            size_t second = pair + 1 - static_cast<size_t>(round % 2);
            sides[first].rounds_ns.push_back(time_side(sides[first], f, set));
            sides[second].rounds_ns.push_back(time_side(sides[second], f, set));
        }
    }
    remove_folder(f);
    std::printf("{\"results\": [");
    for (size_t i = 0; i < sides.size(); i++) {
        std::printf("%s\n  {\"name\": \"%s\", \"median_ns\": %.1f, \"rounds_ns\": [", i ? "," : "",
                    sides[i].name, median(sides[i].rounds_ns));
        for (size_t r = 0; r < sides[i].rounds_ns.size(); r++)
            std::printf("%s%.1f", r ? ", " : "", sides[i].rounds_ns[r]);
        std::printf("]}");
    }
    std::printf("\n]}\n");
    return 0;
}
