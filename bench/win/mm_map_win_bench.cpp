// mm_map.dll side by side with the kernel calls it makes, made directly, on
// files written with data in a directory of its own under the temporary
// folder. Prints one JSON object: the median time of each case.
// Usage: mm_map_win_bench [rounds [batch_seconds]]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mem_map_capi.h"
#include "thread_rate.h"
#include "timing.h"

namespace {

const DWORD BENCH_PAGE = 4096;
const DWORD BENCH_SIZES[] = {4096, 1u << 20, 64u << 20};
const DWORD BENCH_JOIN_SIZE = 1u << 20;
const DWORD BENCH_NAMED_SIZE = 64u << 10;
const int BENCH_THREAD_COUNTS[] = {1, 2, 4, 8};
const int BENCH_MAX_THREADS = 8;

struct bench_files {
    std::string dir;
    std::vector<std::string> paths;
};

bench_files g_files;

bool make_dir()
{
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp)
        return false;
    g_files.dir = std::string(temp) + "mm_map_win_bench." + std::to_string(GetCurrentProcessId());
    return CreateDirectoryA(g_files.dir.c_str(), NULL) != 0;
}

// Written with data, so that reads come from the cache, not from holes.
std::string make_file(const std::string& name, DWORD size)
{
    std::string path = g_files.dir + "\\" + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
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
    g_files.paths.push_back(path);
    return written ? path : std::string();
}

void remove_files()
{
    for (const std::string& path : g_files.paths)
        DeleteFileA(path.c_str());
    RemoveDirectoryA(g_files.dir.c_str());
}

void touch_every_page(const void* base, DWORD size)
{
    const volatile unsigned char* bytes = static_cast<const volatile unsigned char*>(base);
    unsigned sum = 0;
    for (DWORD offset = 0; offset < size; offset += BENCH_PAGE)
        sum += bytes[offset];
    static volatile unsigned sink;
    sink = sum;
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

mmap_handle* g_holder = NULL;

// The registered view that join_destroy joins, held only around its batches
// so that the fresh opens of the same file never join it.
void hold_view(const void* context)
{
    g_holder = open_holder(static_cast<const open_case*>(context)->path);
}

void release_view(const void*)
{
    mmap_destroy_handle(g_holder);
    g_holder = NULL;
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

// The least a join cycle needs that the library's semantics fix: the handle
// and its copy of the file name from the heap, and the one library lock,
// with the library's spin count, entered and left by the open and again by
// the destruction. No lookup at all: a floor for the scaling of joins.
CRITICAL_SECTION g_floor_lock;

bool join_floor(const void* context)
{
    const std::string& path = static_cast<const open_case*>(context)->path;
    struct floor_handle {
        char* file_name;
    };
    floor_handle* handle = new floor_handle{new char[path.size() + 1]};
    memcpy(handle->file_name, path.c_str(), path.size() + 1);
    // The library's handle and name are made whatever becomes of them; an
    // empty asm that takes the pointer keeps the compiler from dropping a
    // pair of new and delete whose object never escapes.
    __asm__ __volatile__("" : : "r"(handle), "r"(handle->file_name) : "memory");
    for (int i = 0; i < 2; i++) {
        EnterCriticalSection(&g_floor_lock);
        LeaveCriticalSection(&g_floor_lock);
    }
    delete[] handle->file_name;
    delete handle;
    return true;
}

// The rates of body with 1 to 8 threads, each count's median over the
// rounds, under "threads/<family>/<count>".
void thread_results(std::vector<timing_result>* results, const char* family,
                    const std::vector<std::vector<double>>& rates)
{
    for (size_t i = 0; i < rates.size(); i++) {
        std::vector<double> sorted = rates[i];
        std::sort(sorted.begin(), sorted.end());
        double rate = sorted[sorted.size() / 2];
        results->push_back(timing_result{std::string("threads/") + family + "/" +
                                             std::to_string(BENCH_THREAD_COUNTS[i]),
                                         rate > 0.0 ? 1e9 / rate : 0.0, 0, sorted.front() == 0.0});
    }
}

// Joins by 1 to 8 threads at once, each on its own file held by a handle of
// its own for the whole measurement, and the floor of a join beside them;
// the counts take turns in each round. Reported as the time per join of the
// process: 1e9 / joins per second.
bool measure_threads(std::vector<timing_result>* results, int rounds, double seconds)
{
    std::vector<open_case> files;
    for (int t = 0; t < BENCH_MAX_THREADS; t++) {
        std::string path = make_file("thread_" + std::to_string(t), BENCH_JOIN_SIZE);
        if (path.empty())
            return false;
        files.push_back(open_case{path, BENCH_JOIN_SIZE, false});
    }
    std::vector<const void*> contexts;
    std::vector<mmap_handle*> holders;
    for (const open_case& c : files) {
        holders.push_back(open_holder(c.path));
        contexts.push_back(&c);
    }
    const size_t counts = sizeof BENCH_THREAD_COUNTS / sizeof BENCH_THREAD_COUNTS[0];
    std::vector<std::vector<double>> joins(counts), floors(counts);
    InitializeCriticalSection(&g_floor_lock);
    SetCriticalSectionSpinCount(&g_floor_lock, 4000);
    for (int round = 0; round < rounds; round++) {
        for (size_t i = 0; i < counts; i++) {
            joins[i].push_back(
                thread_rate(mm_map_open_destroy, contexts, BENCH_THREAD_COUNTS[i], seconds));
            floors[i].push_back(thread_rate(join_floor, contexts, BENCH_THREAD_COUNTS[i], seconds));
        }
    }
    DeleteCriticalSection(&g_floor_lock);
    for (mmap_handle* holder : holders)
        mmap_destroy_handle(holder);
    thread_results(results, "join_distinct", joins);
    thread_results(results, "join_floor", floors);
    return true;
}

void print_results(const std::vector<timing_result>& results)
{
    printf("{\"results\": [");
    for (size_t i = 0; i < results.size(); i++) {
        printf(
            "%s\n  {\"name\": \"%s\", \"median_ns\": %.1f, \"runs_per_batch\": %ld, \"failed\": %s}",
            i == 0 ? "" : ",", results[i].name.c_str(), results[i].median_ns,
            results[i].runs_per_batch, results[i].failed ? "true" : "false");
    }
    printf("\n]}\n");
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 9;
    double batch_seconds = argc > 2 ? atof(argv[2]) : 0.05;
    if (rounds < 1 || batch_seconds <= 0.0 || !make_dir()) {
        fprintf(stderr, "usage: mm_map_win_bench [rounds [batch_seconds]]\n");
        return 2;
    }
    // Cases point into this vector: it is filled before any is taken.
    std::vector<open_case> opens;
    for (DWORD size : BENCH_SIZES) {
        std::string path = make_file("data_" + std::to_string(size), size);
        if (path.empty()) {
            fprintf(stderr, "mm_map_win_bench: cannot write the files\n");
            remove_files();
            return 1;
        }
        opens.push_back(open_case{path, size, false});
        opens.push_back(open_case{path, size, true});
    }
    const named_case named_mm_map = {"mm_map_win_bench.mm_map." +
                                     std::to_string(GetCurrentProcessId())};
    const named_case named_direct = {"mm_map_win_bench.direct." +
                                     std::to_string(GetCurrentProcessId())};

    // The join holds a registered view, so it is a group of its own: the
    // fresh opens of the same file must never join it.
    std::vector<timing_group> groups;
    const open_case* join = NULL;
    for (const open_case& c : opens) {
        std::string suffix = std::string(c.touch ? "touched/" : "untouched/") +
                             std::to_string(c.size);
        timing_group pair = {{{"open_destroy/mm_map/" + suffix, mm_map_open_destroy, &c},
                              {"open_destroy/direct/" + suffix, direct_open_destroy, &c}},
                             NULL,
                             NULL,
                             NULL};
        groups.push_back(pair);
        if (!c.touch && c.size == BENCH_JOIN_SIZE)
            join = &c;
    }
    groups.push_back(
        timing_group{{{"join_destroy", mm_map_open_destroy, join}}, hold_view, release_view, join});
    groups.push_back(timing_group{{{"named_memory/mm_map", mm_map_named_memory, &named_mm_map},
                                   {"named_memory/direct", direct_named_memory, &named_direct}},
                                  NULL,
                                  NULL,
                                  NULL});

    std::vector<timing_result> results = timing_run(groups, rounds, batch_seconds);
    if (!measure_threads(&results, rounds, batch_seconds)) {
        fprintf(stderr, "mm_map_win_bench: cannot write the files\n");
        remove_files();
        return 1;
    }
    remove_files();
    print_results(results);
    for (const timing_result& r : results) {
        if (r.failed)
            return 1;
    }
    return 0;
}
