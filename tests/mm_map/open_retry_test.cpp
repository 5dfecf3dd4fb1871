// The second, unnamed attempt at a mapping object, as the running system's
// code decides. This program runs beside the test build of sysident, whose
// answer comes from SYSIDENT_FAKE_OS_TYPE.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "leak_check.h"
#include "open_test_util.h"
#include "temp_dir.h"

using namespace open_test;

namespace {

// Refused by the kernel: a backslash after an unknown namespace prefix.
const char* const BAD_NAME = "Foo\\bad";

void pretend_system(char* assignment)
{
    // putenv keeps the string itself, so only string literals are passed.
    ASSERT_EQ(putenv(assignment), 0);
}

class open_retry_test : public test_support::leak_checked_test {
protected:
    void TearDown() override
    {
        pretend_system(const_cast<char*>("SYSIDENT_FAKE_OS_TYPE="));
        leak_checked_test::TearDown();
    }
    test_support::temp_dir dir;
    std::string file = dir.write_file("data.bin", std::string(4096, 'd'));
};

struct retry_case {
    char* system;
    int32_t status;
};

retry_case retry_cases[] = {
    {const_cast<char*>("SYSIDENT_FAKE_OS_TYPE=16"), MMAP_OK},                // Windows 10
    {const_cast<char*>("SYSIDENT_FAKE_OS_TYPE=20"), MMAP_OK},                // Linux
    {const_cast<char*>("SYSIDENT_FAKE_OS_TYPE=3"), MMAP_ERR_CREATE_MAPPING}, // Windows Me
    {const_cast<char*>("SYSIDENT_FAKE_OS_TYPE=17"), MMAP_ERR_CREATE_MAPPING},
    {const_cast<char*>("SYSIDENT_FAKE_OS_TYPE=18"), MMAP_ERR_CREATE_MAPPING},
};

TEST_F(open_retry_test, a_file_mapping_is_retried_without_its_name_unless_the_system_forbids)
{
    for (const retry_case& c : retry_cases) {
        SCOPED_TRACE(c.system);
        pretend_system(c.system);
        open_result r = open_handle(file.c_str(), BAD_NAME, 0, R);
        EXPECT_EQ(r.status, c.status);
        EXPECT_STREQ(mmap_get_map_name(r.handle.get()), BAD_NAME) << "the name is kept";
        if (c.status == MMAP_OK) {
            EXPECT_EQ(r.base()[0], 'd');
            EXPECT_EQ(r.text(), nullptr) << "a retry that succeeds records nothing";
        } else {
            EXPECT_NE(r.text(), nullptr);
        }
    }
}

TEST_F(open_retry_test, memory_without_a_file_is_never_retried_without_its_name)
{
    // Unnamed, no other process could reach it: the open fails instead of
    // reporting shared memory that nobody can share.
    pretend_system(const_cast<char*>("SYSIDENT_FAKE_OS_TYPE=16"));
    open_result r = open_handle(nullptr, BAD_NAME, 4096, R | W | S);
    EXPECT_EQ(r.status, MMAP_ERR_CREATE_MAPPING);
    EXPECT_NE(r.text(), nullptr);
    EXPECT_EQ(r.base(), nullptr);
}

} // namespace
