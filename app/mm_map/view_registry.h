// The process-wide registry of mapped views, keyed by file name, with a count
// of the registrations of each view not yet released. The caller holds
// g_mmap_lock around every call; the registry takes no lock of its own.
#ifndef MM_MAP_VIEW_REGISTRY_H
#define MM_MAP_VIEW_REGISTRY_H

#include <stdint.h>

#include "hashkit.h"

struct view_entry {
    void* base_address; // the first view registered under the key
    uint32_t size;      // the size its registering handle had
    int32_t ref_count;  // registrations not yet released; >= 1 in the table
};

// What a handle keeps of the registration it holds: the file name it was
// taken under, which stays with the registration when the handle is given
// another name, and the entry, which lives as long as any registration of
// it, so that the release needs no lookup. No entry: the handle holds no
// registration.
struct registration {
    char* key;
    view_entry* entry;
};

// Absent until the first registration, closed again by the release of the
// last entry.
extern ht_table* g_view_table;

#define VIEW_REGISTRY_INITIAL_BUCKETS 64u

view_entry* view_registry_find(const char* key);

// A new entry with a count of 1, or one more registration of the existing
// entry (whose base and size stay those of its first registration). Returns
// the entry, or null when memory for the table or the entry cannot be had;
// the registry is then as it was.
view_entry* view_registry_add(const char* key, void* base_address, uint32_t size);

// One more registration of an entry found under its key.
void view_registry_join(view_entry* entry);

// Gives back one registration of entry, taken under key, and returns the new
// count. At 0 the entry is gone and the caller, who released the last
// registration, must unmap the view.
int32_t view_registry_release(const char* key, view_entry* entry);

#endif
