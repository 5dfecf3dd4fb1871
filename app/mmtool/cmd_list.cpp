// mmtool list
#include <algorithm>
#include <cstdio>

#include "commands.h"
#include "named_listing.h"
#include "text_output.h"
#include "usage.h"

// Prints a table of the named objects that list_named_objects finds, sorted by name, and takes no
// arguments. If the listing fails, the reason goes to stderr and no table is printed, not even its
// header.
int mmtool_list(const tool_args& args)
{
    if (!args.empty())
        return usage_error("list: unexpected \"%s\"", args[0].c_str());
    std::vector<named_object_info> objects;
    std::string why;
    if (!list_named_objects(&objects, &why)) {
        std::fprintf(stderr, "mmtool: cannot list named objects: %s\n", why.c_str());
        return MMTOOL_EXIT_FAILURE;
    }
    std::sort(
        objects.begin(), objects.end(),
        [](const named_object_info& a, const named_object_info& b) { return a.name < b.name; });
    std::printf("%-32s %12s  %-9s %s\n", "NAME", "SIZE", "HOLDER", "KIND");
    for (const named_object_info& object : objects) {
        // An unknown size is shown as "?", so it cannot be mistaken for a size of 0.
        std::string size = object.size_known ? std::to_string(object.size) : "?";
        std::printf("%-32s %12s  %-9s %s\n", object.name.c_str(), size.c_str(),
                    object.holder.c_str(), object.kind.c_str());
    }
    return output_finished(MMTOOL_EXIT_OK);
}
