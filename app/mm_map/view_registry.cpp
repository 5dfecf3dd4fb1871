#include "view_registry.h"

#include <stdlib.h>

ht_table* g_view_table = NULL;

view_entry* view_registry_find(const char* key)
{
    if (g_view_table == NULL)
        return NULL;
    return static_cast<view_entry*>(ht_get(g_view_table, key));
}

static void close_table_if_empty()
{
    if (ht_get_number_of_elements(g_view_table) == 0) {
        ht_close(g_view_table);
        g_view_table = NULL;
    }
}

view_entry* view_registry_add(const char* key, void* base_address, uint32_t size)
{
    if (g_view_table == NULL) {
        // The table copies keys: the string passed belongs to a handle and is
        // freed with it, while the entry may outlive that handle.
        g_view_table = ht_open_with_options(VIEW_REGISTRY_INITIAL_BUCKETS, free,
                                            HT_OPTION_COPY_KEYS);
        if (g_view_table == NULL)
            return NULL;
    }
    view_entry* entry = static_cast<view_entry*>(ht_get(g_view_table, key));
    if (entry != NULL) {
        view_registry_join(entry);
        return entry;
    }
    entry = static_cast<view_entry*>(malloc(sizeof(view_entry)));
    if (entry != NULL) {
        entry->base_address = base_address;
        entry->size = size;
        entry->ref_count = 1;
        if (ht_add(g_view_table, key, entry) == HT_OK)
            return entry;
        // Not taken by the table, so still ours to give back.
        free(entry);
    }
    close_table_if_empty();
    return NULL;
}

void view_registry_join(view_entry* entry)
{
    entry->ref_count += 1;
}

int32_t view_registry_release(const char* key, view_entry* entry)
{
    int32_t count = --entry->ref_count;
    if (count == 0) {
        ht_delete(g_view_table, key);
        close_table_if_empty();
    }
    return count;
}
