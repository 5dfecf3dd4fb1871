/*
 * Gives up root for another user id; groups go first, since setresuid takes away the right to
 * change them.
 */
#include "other_user.h"

#include <grp.h>
#include <unistd.h>

namespace test_support {

bool can_become_another_user()
{
    return geteuid() == 0;
}

bool become_user(unsigned user)
{
    return setgroups(0, nullptr) == 0 && setresgid(user, user, user) == 0 &&
           setresuid(user, user, user) == 0;
}

bool become_nobody()
{
    return become_user(NOBODY);
}

} // namespace test_support
