// mm_map.dll side by side with the kernel calls it makes, made directly, on
// files written with data in a directory of its own under the temporary
// folder. Prints one JSON object: the median time of each case, and its
// time in each round. --list prints the names of the cases instead.
// Usage: mm_map_win_bench [rounds [batch_seconds]] | --list
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_sizes.h"
#include "mem_map_capi.h"
#include "thread_rate.h"
#include "timing.h"

namespace {

const DWORD BENCH_PAGE = 4096;
const int BENCH_OTHER_FILES = 1000;
const int BENCH_THREAD_COUNTS[] = {1, 2, 4, 8};
const int BENCH_MAX_THREADS = 8;

// Every file of the run, named before any is written, so that the cases
// can be listed without writing any.
struct bench_file {
    std::string path;
    DWORD size;
};

struct bench_files {
    std::string dir;
    std::vector<bench_file> files;
};

bench_files g_files;

bool name_dir()
{
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp)
        return false;
    g_files.dir = std::string(temp) + "mm_map_win_bench." + std::to_string(GetCurrentProcessId());
    return true;
}

std::string file_path(const std::string& name, DWORD size)
{
    g_files.files.push_back(bench_file{g_files.dir + "\\" + name, size});
    return g_files.files.back().path;
}

// Written with data, so that reads come from the cache, not from holes.
bool write_file(const bench_file& f)
{
    HANDLE file = CreateFileA(f.path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD size = f.size;
    std::vector<char> chunk(size < (1u << 20) ? size : (1u << 20));
    for (size_t i = 0; i < chunk.size(); i++)
        chunk[i] = static_cast<char>(i * 131 + 7);
    bool written = true;
    for (DWORD done = 0; done < size && written; done += static_cast<DWORD>(chunk.size())) {
        DWORD count = 0;
        written = WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &count, NULL) &&
                  count == chunk.size();
    }
    CloseHandle(file);
    return written;
}

bool write_files()
{
    if (CreateDirectoryA(g_files.dir.c_str(), NULL) == 0)
        return false;
    for (const bench_file& f : g_files.files) {
        if (!write_file(f))
            return false;
    }
    return true;
}

void remove_files()
{
    for (const bench_file& f : g_files.files)
        DeleteFileA(f.path.c_str());
    RemoveDirectoryA(g_files.dir.c_str());
}

// Where the sum of the pages read goes, so that the reads are made.
volatile unsigned g_page_sum;

void touch_every_page(const void* base, DWORD size)
{
    const volatile unsigned char* bytes = static_cast<const volatile unsigned char*>(base);
    unsigned sum = 0;
    for (DWORD offset = 0; offset < size; offset += BENCH_PAGE)
        sum += bytes[offset];
    g_page_sum = sum;
}

struct open_case {
    std::string path;
    DWORD size;
    bool touch;
};

bool mm_map_open_destroy(const void* context)
{
    const open_case* c = static_cast<const open_case*>(context);
    mmap_handle* handle = mmap_create_handle();
    mmap_set_file_name(handle, c->path.c_str());
    bool opened = mmap_open(handle) == MMAP_OK;
    if (opened && c->touch)
        touch_every_page(mmap_get_base_address(handle), mmap_get_size(handle));
    mmap_destroy_handle(handle);
    return opened;
}

// The calls of an open and a destruction by mm_map, in its order.
bool direct_open_destroy(const void* context)
{
    const open_case* c = static_cast<const open_case*>(context);
    HANDLE file = CreateFileA(c->path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    void* view = NULL;
    if (GetFileInformationByHandle(file, &info)) {
        HANDLE mapping = CreateFileMappingA(file, NULL, PAGE_READONLY, 0, info.nFileSizeLow, NULL);
        if (mapping != NULL) {
            view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
            CloseHandle(mapping);
        }
    }
    if (view != NULL) {
        if (c->touch)
            touch_every_page(view, info.nFileSizeLow);
        UnmapViewOfFile(view);
    }
    CloseHandle(file);
    return view != NULL;
}

// A handle that holds the registered view of path; the bench cannot go on
// without it.
mmap_handle* open_holder(const std::string& path)
{
    mmap_handle* handle = mmap_create_handle();
    mmap_set_file_name(handle, path.c_str());
    if (mmap_open(handle) != MMAP_OK)
        abort();
    return handle;
}

// Handles that hold registered views while a join is timed, made before
// each of its batches and destroyed after it, so that the fresh opens of
// the same file never join them.
std::vector<mmap_handle*> g_holders;

struct join_case {
    open_case joined;
    std::vector<std::string> others;
};

void hold_views(const void* context)
{
    const join_case* c = static_cast<const join_case*>(context);
    for (const std::string& path : c->others)
        g_holders.push_back(open_holder(path));
    g_holders.push_back(open_holder(c->joined.path));
}

void release_views(const void*)
{
    for (mmap_handle* holder : g_holders)
        mmap_destroy_handle(holder);
    g_holders.clear();
}

struct named_case {
    std::string name;
};

bool mm_map_named_memory(const void* context)
{
    mmap_handle* handle = mmap_create_handle();
    mmap_set_map_name(handle, static_cast<const named_case*>(context)->name.c_str());
    mmap_set_size(handle, BENCH_NAMED_SIZE);
    mmap_set_mode(handle, MMAP_MODE_READ | MMAP_MODE_WRITE | MMAP_MODE_SHARED);
    bool opened = mmap_open_ex(handle, MMAP_OPEN_KEEP_MAPPING) == MMAP_OK;
    mmap_destroy_handle(handle);
    return opened;
}

bool direct_named_memory(const void* context)
{
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0,
                                        BENCH_NAMED_SIZE,
                                        static_cast<const named_case*>(context)->name.c_str());
    if (mapping == NULL)
        return false;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (view != NULL)
        UnmapViewOfFile(view);
    CloseHandle(mapping);
    return view != NULL;
}

std::string thread_case_name(size_t count_index)
{
    return "threads/join_distinct/" + std::to_string(BENCH_THREAD_COUNTS[count_index]);
}

const size_t BENCH_THREAD_COUNT_NUMBER = sizeof BENCH_THREAD_COUNTS / sizeof BENCH_THREAD_COUNTS[0];

// Joins by 1 to 8 threads at once, each on its own file held by a handle of
// its own for the whole measurement; the counts take turns in each round.
// Each is given as the time per join of the process: 1e9 / joins per second.
void measure_threads(const std::vector<open_case>& files, int rounds, double seconds,
                     std::vector<timing_result>* results)
{
    std::vector<const void*> contexts;
    std::vector<mmap_handle*> holders;
    for (const open_case& c : files) {
        holders.push_back(open_holder(c.path));
        contexts.push_back(&c);
    }
    std::vector<std::vector<double>> rounds_ns(BENCH_THREAD_COUNT_NUMBER);
    for (int round = 0; round < rounds; round++) {
        for (size_t i = 0; i < BENCH_THREAD_COUNT_NUMBER; i++) {
            double rate = thread_rate(mm_map_open_destroy, contexts, BENCH_THREAD_COUNTS[i],
                                      seconds);
            rounds_ns[i].push_back(rate > 0.0 ? 1e9 / rate : 0.0);
        }
    }
    for (mmap_handle* holder : holders)
        mmap_destroy_handle(holder);
    for (size_t i = 0; i < BENCH_THREAD_COUNT_NUMBER; i++) {
        bool failed = std::find(rounds_ns[i].begin(), rounds_ns[i].end(), 0.0) !=
                      rounds_ns[i].end();
        results->push_back(timing_result{thread_case_name(i), timing_median(rounds_ns[i]),
                                         rounds_ns[i], 0, failed});
    }
}

void list_cases(const std::vector<timing_group>& groups)
{
    for (const timing_group& group : groups) {
        for (const timing_case& c : group.cases)
            printf("%s\n", c.name.c_str());
    }
    for (size_t i = 0; i < BENCH_THREAD_COUNT_NUMBER; i++)
        printf("%s\n", thread_case_name(i).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    bool list = argc == 2 && strcmp(argv[1], "--list") == 0;
    int rounds = !list && argc > 1 ? atoi(argv[1]) : 9;
    double batch_seconds = !list && argc > 2 ? atof(argv[2]) : 0.05;
    if (rounds < 1 || batch_seconds <= 0.0 || !name_dir()) {
        fprintf(stderr, "usage: mm_map_win_bench [rounds [batch_seconds]] | --list\n");
        return 2;
    }
    // Cases point into these: they are filled before any is taken.
    std::vector<open_case> opens;
    join_case alone;
    for (DWORD size : BENCH_FILE_SIZES) {
        std::string path = file_path("data_" + std::to_string(size), size);
        opens.push_back(open_case{path, size, false});
        opens.push_back(open_case{path, size, true});
        if (size == BENCH_JOIN_SIZE)
            alone.joined = opens[opens.size() - 2];
    }
    join_case among_others = alone;
    for (int i = 0; i < BENCH_OTHER_FILES; i++)
        among_others.others.push_back(file_path("other_" + std::to_string(i), BENCH_OTHER_SIZE));
    std::vector<open_case> thread_files;
    for (int t = 0; t < BENCH_MAX_THREADS; t++) {
        thread_files.push_back(open_case{file_path("thread_" + std::to_string(t), BENCH_JOIN_SIZE),
                                         BENCH_JOIN_SIZE, false});
    }
    const named_case named_mm_map = {"mm_map_win_bench.mm_map." +
                                     std::to_string(GetCurrentProcessId())};
    const named_case named_direct = {"mm_map_win_bench.direct." +
                                     std::to_string(GetCurrentProcessId())};

    std::vector<timing_group> groups;
    for (const open_case& c : opens) {
        std::string suffix = std::string(c.touch ? "touched/" : "untouched/") +
                             std::to_string(c.size);
        timing_group pair = {{{"open_destroy/mm_map/" + suffix, mm_map_open_destroy, &c},
                              {"open_destroy/direct/" + suffix, direct_open_destroy, &c}},
                             NULL,
                             NULL,
                             NULL};
        groups.push_back(pair);
    }
    // A join holds registered views, so each is a group of its own.
    groups.push_back(timing_group{
        {{"join/alone", mm_map_open_destroy, &alone.joined}}, hold_views, release_views, &alone});
    groups.push_back(timing_group{{{"join/among_1000", mm_map_open_destroy, &among_others.joined}},
                                  hold_views,
                                  release_views,
                                  &among_others});
    groups.push_back(timing_group{{{"named_memory/mm_map", mm_map_named_memory, &named_mm_map},
                                   {"named_memory/direct", direct_named_memory, &named_direct}},
                                  NULL,
                                  NULL,
                                  NULL});
    if (list) {
        list_cases(groups);
        return 0;
    }

    if (!write_files()) {
        fprintf(stderr, "mm_map_win_bench: cannot write the files\n");
        remove_files();
        return 1;
    }
    std::vector<timing_result> results = timing_run(groups, rounds, batch_seconds);
    measure_threads(thread_files, rounds, batch_seconds, &results);
    remove_files();
    timing_print(results);
    for (const timing_result& r : results) {
        if (r.failed)
            return 1;
    }
    return 0;
}
