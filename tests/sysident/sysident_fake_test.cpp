// Built against the real library's import but run from the fake's folder,
// as the tests of mm_map are: the loader must bind the fake, and the fake
// must answer the variable anew at every call.
#include <gtest/gtest.h>

#include "host.h"
#include "sysident.h"

namespace {

constexpr const char* VARIABLE = "SYSIDENT_FAKE_OS_TYPE";

class sysident_fake : public ::testing::Test {
protected:
    void TearDown() override { host_unset_env(VARIABLE); }
};

TEST_F(sysident_fake, answers_the_variable_at_each_call)
{
    struct code_case {
        const char* value;
        int32_t code;
    };
    const code_case cases[] = {
        {"3", OS_TYPE_WINDOWS_ME},  {"17", OS_TYPE_WINDOWS_11}, {"18", OS_TYPE_WINDOWS_SERVER_2016},
        {"0", OS_TYPE_UNKNOWN},     {"16", OS_TYPE_WINDOWS_10}, {"-7", -7},
        {"2147483647", 2147483647},
    };
    for (const code_case& c : cases) {
        SCOPED_TRACE(c.value);
        host_set_env(VARIABLE, c.value);
        EXPECT_EQ(os_get_current_os_type(), c.code);
    }
}

TEST_F(sysident_fake, answers_the_real_system_when_unset_or_not_a_number)
{
    const int32_t real = host_expected_os_type();
    host_unset_env(VARIABLE);
    EXPECT_EQ(os_get_current_os_type(), real);
    for (const char* value : {"", "abc", "17x", " ", "99999999999"}) {
        SCOPED_TRACE(testing::Message() << "'" << value << "'");
        host_set_env(VARIABLE, value);
        EXPECT_EQ(os_get_current_os_type(), real);
    }
}

} // namespace
