#include "tool_exec.h"

#include <windows.h>

#include "windows_command_line.h"

// The file, inheritable; or the stream this process has, which it inherited
// itself and so can pass on.
static HANDLE output_for(const std::string& path, DWORD standard)
{
    if (path.empty())
        return GetStdHandle(standard);
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Windows has no exec: this process starts the tool with its own stdin and
// waits, and its exit code becomes this one's.
int exec_tool(const std::string& stdout_path, const std::string& stderr_path,
              const std::vector<std::string>& tool_args)
{
    char self[MAX_PATH];
    DWORD len = GetModuleFileNameA(nullptr, self, sizeof self);
    if (len == 0 || len >= sizeof self)
        return 127;
    std::string path(self, len);
    path = path.substr(0, path.rfind('\\') + 1) + "mmtool.exe";
    std::string command = test_support::quote_windows_arg(path);
    for (const std::string& a : tool_args)
        command += " " + test_support::quote_windows_arg(a);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output_for(stdout_path, STD_OUTPUT_HANDLE);
    startup.hStdError = output_for(stderr_path, STD_ERROR_HANDLE);
    if (startup.hStdOutput == INVALID_HANDLE_VALUE || startup.hStdError == INVALID_HANDLE_VALUE)
        return 127;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(path.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info))
        return 127;
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 127;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}
