/*
 * Refuses every cleaning with a fixed reason and leaves the names and entries untouched.
 */
#include "named_cleaning.h"

bool clean_named_objects(const std::vector<std::string>&, std::vector<cleaned_entry>*,
                         std::string* why)
{
    *why = "Windows gives a named object and its name back with the last handle to it, in "
           "whatever way its holder ended";
    return false;
}
