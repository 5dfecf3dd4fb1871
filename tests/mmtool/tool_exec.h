// The step inside a test's child process that becomes mmtool: the child
// keeps the pipes of the test for stdin (and stdout, unless told to send it
// to a file), so the test talks to the tool through child_process.
#ifndef MMTOOL_TESTS_TOOL_EXEC_H
#define MMTOOL_TESTS_TOOL_EXEC_H

#include <string>
#include <vector>

// stdout_path and stderr_path: a file to write, or "" to keep the stream the
// child has. Returns the tool's exit code, or 127 when it could not be run.
int exec_tool(const std::string& stdout_path, const std::string& stderr_path,
              const std::vector<std::string>& tool_args);

#endif
