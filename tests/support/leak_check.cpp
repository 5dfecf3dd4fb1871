#include "leak_check.h"

namespace test_support {

std::string leaks_since(const resource_snapshot& before)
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
