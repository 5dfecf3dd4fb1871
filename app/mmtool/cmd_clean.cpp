// mmtool clean [NAME...]
#include <algorithm>
#include <cstdio>

#include "commands.h"
#include "named_cleaning.h"
#include "text_output.h"
#include "usage.h"

// Hands the given names, or an empty list, to clean_named_objects and prints a line for each entry
// that comes back. An empty name is refused before anything is cleaned. A false return is no error
// here: its reason is printed and the OK code goes to output_finished.
int mmtool_clean(const tool_args& args)
{
    for (const std::string& name : args) {
        if (name.empty())
            return usage_error("clean: NAME must not be empty");
    }
    std::vector<cleaned_entry> entries;
    std::string why;
    if (!clean_named_objects(args, &entries, &why)) {
        std::printf("nothing to remove: %s\n", why.c_str());
        return output_finished(MMTOOL_EXIT_OK);
    }
    // With names given, the entries keep the order clean_named_objects left them in.
    if (args.empty()) {
        std::sort(entries.begin(), entries.end(),
                  [](const cleaned_entry& a, const cleaned_entry& b) { return a.name < b.name; });
    }
    // A failed entry changes the exit code without ending the loop, so later entries are still
    // reported.
    int exit_code = MMTOOL_EXIT_OK;
    for (const cleaned_entry& entry : entries) {
        switch (entry.outcome) {
        case cleaning::removed:
            std::printf("removed %s\n", entry.name.c_str());
            break;
        case cleaning::left:
            std::printf("left %s: %s\n", entry.name.c_str(), entry.why.c_str());
            break;
        case cleaning::absent:
            std::printf("absent %s\n", entry.name.c_str());
            break;
        case cleaning::failed:
            std::fprintf(stderr, "mmtool: cannot clean \"%s\": %s\n", entry.name.c_str(),
                         entry.why.c_str());
            exit_code = MMTOOL_EXIT_FAILURE;
            break;
        }
    }
    return output_finished(exit_code);
}
