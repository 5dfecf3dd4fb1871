// Children that act as another user, for tests run as root. POSIX only.
#ifndef TEST_SUPPORT_OTHER_USER_H
#define TEST_SUPPORT_OTHER_USER_H

namespace test_support {

// The unprivileged user that children become, and a second one for what
// two users other than root do to each other.
constexpr unsigned NOBODY = 65534;
constexpr unsigned SECOND_USER = 65533;

// Whether this process may start children that become NOBODY.
bool can_become_another_user();

// In a child started as root: becomes NOBODY itself, so that it needs no
// way into the folder of its executable as that user.
bool become_nobody();
bool become_user(unsigned user);

} // namespace test_support

#endif
