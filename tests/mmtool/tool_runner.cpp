/*
 * Starts mmtool through a child role of the test executable: the role's first two arguments say
 * where stdout and stderr go, the rest are the tool's. run_tool sends both streams to files and
 * reads them after the wait; start_tool passes "-" for both and hands the running child to the
 * caller.
 */
#include "tool_runner.h"

#include "tool_exec.h"

// args: STDOUT_FILE|- STDERR_FILE|- TOOL_ARGS...
TEST_CHILD_ROLE(tool)
{
    if (args.size() < 2)
        return 127;
    auto path = [](const std::string& arg) { return arg == "-" ? std::string() : arg; };
    return exec_tool(path(args[0]), path(args[1]),
                     std::vector<std::string>(args.begin() + 2, args.end()));
}

namespace tool_test {

using test_support::child_process;

static child_process start_role(const std::string& out, const std::string& err,
                                const std::vector<std::string>& args)
{
    std::vector<std::string> role_args{out, err};
    role_args.insert(role_args.end(), args.begin(), args.end());
    return child_process::start("tool", role_args);
}

tool_result run_tool(const test_support::temp_dir& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& input_lines)
{
    // Keeps the files of runs sharing a directory apart: tool_run_0.out, then tool_run_1.out.
    static unsigned runs = 0;
    std::string stem = "tool_run_" + std::to_string(runs++);
    std::string out = dir.path(stem + ".out");
    std::string err = dir.path(stem + ".err");
    child_process tool = start_role(out, err, args);
    for (const std::string& line : input_lines)
        tool.write_line(line);
    // Without this, a tool reading to end of input would not finish before the wait.
    tool.close_stdin();
    int exit_code = tool.wait(TOOL_WAIT_MS);
    return tool_result{exit_code, test_support::read_file(out), test_support::read_file(err)};
}

child_process start_tool(const std::vector<std::string>& args)
{
    return start_role("-", "-", args);
}

} // namespace tool_test
