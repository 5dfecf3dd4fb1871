#include "leak_check.h"

namespace test_support {

std::string leaks_since(const resource_snapshot& before) {
    resource_snapshot now = resource_snapshot::take();
    std::string report;
    for (const std::string& v : now.views)
        if (before.views.count(v) == 0) report += "view " + v + "\n";
    bool named_handle_leak = false;
    for (const std::string& h : now.handles) {
        if (before.handles.count(h) == 0) {
            report += "handle " + h + "\n";
            named_handle_leak = true;
        }
    }
    // A handle the names missed (past the scanned values on Windows) still
    // shows in the count.
    if (!named_handle_leak && now.handle_count > before.handle_count)
        report += std::to_string(now.handle_count - before.handle_count) + " more handles\n";
    return report;
}

void leak_checked_test::SetUp() { before_ = resource_snapshot::take(); }

void leak_checked_test::TearDown() {
    std::string leaks = leaks_since(before_);
    if (!leaks.empty()) ADD_FAILURE() << "resources leaked by the test:\n" << leaks;
}

}  // namespace test_support
