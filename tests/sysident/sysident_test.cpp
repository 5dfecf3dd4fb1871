// The real library answers what the test's own query of the host says.
#include <gtest/gtest.h>

#include "host.h"
#include "sysident.h"

namespace {

TEST(sysident, answers_the_running_system)
{
    int32_t code = os_get_current_os_type();
    EXPECT_EQ(code, host_expected_os_type());
#if defined(_WIN32)
    EXPECT_GE(code, OS_TYPE_WINDOWS_NT4);
    EXPECT_LE(code, OS_TYPE_WINDOWS_LATER);
#elif defined(__linux__)
    EXPECT_EQ(code, OS_TYPE_LINUX);
#endif
}

// The variable drives only the fake: the real library ignores it.
TEST(sysident, ignores_the_fake_variable)
{
    host_set_env("SYSIDENT_FAKE_OS_TYPE", "3");
    EXPECT_EQ(os_get_current_os_type(), host_expected_os_type());
    host_unset_env("SYSIDENT_FAKE_OS_TYPE");
}

} // namespace
