#include "other_user.h"

#include <grp.h>
#include <unistd.h>

namespace test_support {

bool can_become_another_user()
{
    return geteuid() == 0;
}

bool become_nobody()
{
    return setgroups(0, nullptr) == 0 && setresgid(NOBODY, NOBODY, NOBODY) == 0 &&
           setresuid(NOBODY, NOBODY, NOBODY) == 0;
}

} // namespace test_support
