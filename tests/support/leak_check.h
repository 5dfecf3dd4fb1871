// What a test leaves behind: views (shared mappings) and handles
// (descriptors natively) that exist after it and did not before.
#ifndef TEST_SUPPORT_LEAK_CHECK_H
#define TEST_SUPPORT_LEAK_CHECK_H

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace test_support {

struct resource_snapshot {
    std::set<std::string> views;   // one line per view, with its address
    std::set<std::string> handles; // descriptors; on Windows file and section handles

    static resource_snapshot take();
};

// "" when nothing new is there, else one line per leaked resource.
std::string leaks_since(const resource_snapshot& before);

// Fixture that fails a test which leaks. A derived SetUp or TearDown must
// call this one's.
class leak_checked_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    resource_snapshot before_;
};

} // namespace test_support

#endif
