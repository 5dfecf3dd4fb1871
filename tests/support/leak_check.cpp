#include "leak_check.h"

#include <chrono>
#include <thread>

namespace test_support {

namespace {

const int LEAK_CHECK_SECOND_LOOK_MS = 50;

std::string new_since(const resource_snapshot& before)
{
    resource_snapshot now = resource_snapshot::take();
    std::string report;
    for (const std::string& v : now.views)
        if (before.views.count(v) == 0)
            report += "view " + v + "\n";
    for (const std::string& h : now.handles)
        if (before.handles.count(h) == 0)
            report += "handle " + h + "\n";
    return report;
}

} // namespace

// What the system itself holds for a moment (a handle of one of Wine's own
// threads, being closed as it is looked at) is gone at a second look; a
// leak is still there.
std::string leaks_since(const resource_snapshot& before)
{
    std::string report = new_since(before);
    if (report.empty())
        return report;
    std::this_thread::sleep_for(std::chrono::milliseconds(LEAK_CHECK_SECOND_LOOK_MS));
    return new_since(before);
}

void leak_checked_test::SetUp()
{
    before_ = resource_snapshot::take();
}

void leak_checked_test::TearDown()
{
    std::string leaks = leaks_since(before_);
    if (!leaks.empty())
        ADD_FAILURE() << "resources leaked by the test:\n" << leaks;
}

} // namespace test_support
