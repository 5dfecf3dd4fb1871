// What holders that were killed left of named objects, removed where the
// platform keeps it beyond them.
#ifndef MMTOOL_NAMED_CLEANING_H
#define MMTOOL_NAMED_CLEANING_H

#include <string>
#include <vector>

enum class cleaning { removed, left, absent, failed };

struct cleaned_entry {
    std::string name; // as a caller spells it, or the entry's path when it stands for no name
    cleaning outcome;
    std::string why; // for left: "held", whose it is; for failed: what went wrong
};

// Removes the entries of the names (of every name of this user and of
// Global\ when none are given) that nobody holds and that are this user's,
// or anyone's for root; false with *why when the platform keeps nothing of
// an object beyond its holders.
bool clean_named_objects(const std::vector<std::string>& names, std::vector<cleaned_entry>* entries,
                         std::string* why);

#endif
