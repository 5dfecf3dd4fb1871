// The least a join needs on Windows, with nothing of mm_map: what a join
// and its destruction allocate (a handle, a copy of the file name) and a
// lookup of the name in a hashkit table under a critical section, taken
// twice, alone, among 1,000 other names, and beside them (in a table of
// their own). The names are registered as
// mm_map registers views (each a key copied by the table and an entry of
// its own) before each batch and removed after it, as mm_map_win_bench
// holds and releases its views, so that a difference between the two
// cases is the table's or the heap's, not the library's. Prints the
// results as mm_map_win_bench does.
// Usage: join_floor_win [rounds [batch_seconds]] | --list
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "hashkit.h"
#include "timing.h"

namespace {

const int FLOOR_OTHER_NAMES = 1000;
// About what a handle of mm_map takes.
const size_t FLOOR_HANDLE_SIZE = 96;

struct floor_entry {
    void* base;
    unsigned size;
    int count;
};

// The other names go into the joined name's table, or into a table of
// their own (apart): then the heap holds all they hold, but the lookup
// is among one name.
struct floor_case {
    std::string joined;
    std::vector<std::string> others;
    bool apart;
};

CRITICAL_SECTION g_lock;
ht_table* g_table;
ht_table* g_apart_table;

ht_table* open_table()
{
    ht_table* table = ht_open_with_options(64, free, HT_OPTION_COPY_KEYS);
    if (table == NULL)
        abort();
    return table;
}

void add_name(ht_table* table, const std::string& name)
{
    floor_entry* entry = static_cast<floor_entry*>(malloc(sizeof(floor_entry)));
    if (entry == NULL || ht_add(table, name.c_str(), entry) != HT_OK)
        abort();
    *entry = floor_entry{NULL, 4096, 1};
}

void register_names(const void* context)
{
    const floor_case* c = static_cast<const floor_case*>(context);
    g_table = open_table();
    g_apart_table = open_table();
    for (const std::string& name : c->others)
        add_name(c->apart ? g_apart_table : g_table, name);
    add_name(g_table, c->joined);
}

void remove_names(const void* context)
{
    const floor_case* c = static_cast<const floor_case*>(context);
    for (const std::string& name : c->others)
        ht_delete(c->apart ? g_apart_table : g_table, name.c_str());
    ht_delete(g_table, c->joined.c_str());
    ht_close(g_table);
    ht_close(g_apart_table);
    g_table = NULL;
    g_apart_table = NULL;
}

bool floor_join(const void* context)
{
    const std::string& name = static_cast<const floor_case*>(context)->joined;
    void* handle = malloc(FLOOR_HANDLE_SIZE);
    char* copy = static_cast<char*>(malloc(name.size() + 1));
    if (handle == NULL || copy == NULL)
        return false;
    memcpy(copy, name.c_str(), name.size() + 1);
    EnterCriticalSection(&g_lock);
    floor_entry* entry = static_cast<floor_entry*>(ht_get(g_table, copy));
    if (entry != NULL)
        entry->count++;
    LeaveCriticalSection(&g_lock);
    EnterCriticalSection(&g_lock);
    if (entry != NULL)
        entry->count--;
    LeaveCriticalSection(&g_lock);
    free(copy);
    free(handle);
    return entry != NULL;
}

} // namespace

int main(int argc, char** argv)
{
    bool list = argc == 2 && strcmp(argv[1], "--list") == 0;
    int rounds = !list && argc > 1 ? atoi(argv[1]) : 9;
    double batch_seconds = !list && argc > 2 ? atof(argv[2]) : 0.05;
    if (rounds < 1 || batch_seconds <= 0.0) {
        fprintf(stderr, "usage: join_floor_win [rounds [batch_seconds]] | --list\n");
        return 2;
    }
    InitializeCriticalSection(&g_lock);
    // Names shaped as those of mm_map_win_bench's files.
    const std::string dir = "C:\\users\\bench\\Temp\\mm_map_win_bench.1234\\";
    floor_case alone = {dir + "data_1048576", {}, false};
    floor_case among = alone;
    for (int i = 0; i < FLOOR_OTHER_NAMES; i++)
        among.others.push_back(dir + "other_" + std::to_string(i));
    floor_case apart = among;
    apart.apart = true;
    std::vector<timing_group> groups = {
        {{{"join_floor/alone", floor_join, &alone}}, register_names, remove_names, &alone},
        {{{"join_floor/among_1000", floor_join, &among}}, register_names, remove_names, &among},
        {{{"join_floor/beside_1000", floor_join, &apart}}, register_names, remove_names, &apart},
    };
    if (list) {
        for (const timing_group& group : groups)
            printf("%s\n", group.cases[0].name.c_str());
        return 0;
    }
    std::vector<timing_result> results = timing_run(groups, rounds, batch_seconds);
    timing_print(results);
    DeleteCriticalSection(&g_lock);
    for (const timing_result& r : results) {
        if (r.failed)
            return 1;
    }
    return 0;
}
