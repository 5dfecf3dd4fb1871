// mmtool run from a test as a user runs it, through a child role of the test
// executable that becomes the tool (see tool_exec.h).
#ifndef MMTOOL_TESTS_TOOL_RUNNER_H
#define MMTOOL_TESTS_TOOL_RUNNER_H

#include <string>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

namespace tool_test {

constexpr int TOOL_WAIT_MS = 20000;

struct tool_result {
    int exit_code;
    std::string out; // byte for byte
    std::string err;
};

// Runs mmtool to its end. Its stdout and stderr go to files in `dir`; stdin
// is the given lines, then closed.
tool_result run_tool(const test_support::temp_dir& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& input_lines = {});

// mmtool left running with stdin and stdout on pipes to the test, stderr on
// the test's own.
test_support::child_process start_tool(const std::vector<std::string>& args);

} // namespace tool_test

#endif
