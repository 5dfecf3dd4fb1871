#include "child_process.h"

#include <cstdio>
#include <map>

namespace test_support {

// A function-local map: roles register from static initialisers of other
// translation units, whose order against this one is unspecified.
static std::map<std::string, child_role_fn>& roles()
{
    static std::map<std::string, child_role_fn> table;
    return table;
}

bool register_child_role(const char* name, child_role_fn fn)
{
    roles()[name] = fn;
    return true;
}

child_role_fn find_child_role(const std::string& name)
{
    auto it = roles().find(name);
    return it == roles().end() ? nullptr : it->second;
}

void child_say(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace test_support
