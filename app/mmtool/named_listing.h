// What the platform can tell of named objects without opening them through
// the library: the names that exist, their sizes and whether a holder lives.
#ifndef MMTOOL_NAMED_LISTING_H
#define MMTOOL_NAMED_LISTING_H

#include <cstdint>
#include <string>
#include <vector>

struct named_object_info {
    std::string name; // as a caller spells it: "X" or "Global\X"
    bool size_known;
    uint64_t size;      // as the object was made, not rounded to pages
    std::string kind;   // "memory", or "file PATH"
    std::string holder; // "held", "not held", "changing", or why it is not known
};

// Every named object of this user and of the machine-wide namespace; false
// with *why when this platform keeps no list that a program could read.
bool list_named_objects(std::vector<named_object_info>* objects, std::string* why);

// The size a named object was made with, when the platform keeps it.
bool named_object_size(const std::string& map_name, uint64_t* size);

// Whether a process holds the named object, so that it outlives an open
// that does not keep it; not told where its namespace may not be used, or
// its entry is another user's or none, which an open through the library
// then tells.
enum class holding { held, not_held, not_told };
holding named_object_holding(const std::string& map_name);

#endif
