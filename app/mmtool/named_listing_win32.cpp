#include "named_listing.h"

#include <windows.h>

// The kernel's object directories list names only through undocumented
// native calls, and give neither the size of a section nor its holders.
bool list_named_objects(std::vector<named_object_info>*, std::string* why)
{
    *why = "Windows keeps named objects in the kernel's object namespace, which it does not "
           "list for programs; open a name you know with \"mmtool info --name NAME --size N\"";
    return false;
}

bool named_object_size(const std::string&, uint64_t*)
{
    return false;
}

// A name ends with the last handle to its object: one that still opens is
// held by someone, one that this user may not open too.
holding named_object_holding(const std::string& map_name)
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, map_name.c_str());
    if (mapping == NULL)
        return GetLastError() == ERROR_ACCESS_DENIED ? holding::held : holding::not_held;
    CloseHandle(mapping);
    return holding::held;
}
