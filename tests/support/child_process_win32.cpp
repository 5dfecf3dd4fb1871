#include "child_process.h"
#include "line_buffer.h"
#include "windows_command_line.h"

#include <mutex>
#include <stdexcept>

#include <windows.h>

namespace test_support {

namespace {

// Lines from a pipe, buffered. Anonymous pipes have no timed read, so the
// reader peeks and sleeps until data, end of pipe or the deadline.
struct line_reader {
    HANDLE pipe = nullptr;
    std::string buffer;
    bool eof = false;

    std::string read_line(int timeout_ms)
    {
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
        for (;;) {
            std::string line;
            if (take_line(buffer, line))
                return line;
            if (eof || pipe == nullptr)
                return "";
            DWORD available = 0;
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
                eof = true;
                continue;
            }
            if (available == 0) {
                if (GetTickCount64() >= deadline)
                    return "";
                Sleep(1);
                continue;
            }
            char chunk[4096];
            DWORD got = 0;
            DWORD want = available < sizeof chunk ? available : sizeof chunk;
            if (!ReadFile(pipe, chunk, want, &got, nullptr) || got == 0)
                eof = true;
            else
                buffer.append(chunk, got);
        }
    }
};

} // namespace

std::string quote_windows_arg(const std::string& arg)
{
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

namespace {

void close_handle(HANDLE& h)
{
    if (h != nullptr)
        CloseHandle(h);
    h = nullptr;
}

} // namespace

struct child_process::impl {
    HANDLE process = nullptr;
    HANDLE to_child = nullptr;
    line_reader from_child;
    bool reaped = false;
    int exit_code = -1;

    void reap()
    {
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        exit_code = static_cast<int>(code);
        reaped = true;
    }

    void kill()
    {
        if (reaped)
            return;
        TerminateProcess(process, 137);
        // TerminateProcess only starts the end; the handles of the child are
        // closed once the process object is signalled.
        WaitForSingleObject(process, 10000);
        reap();
    }

    ~impl()
    {
        kill();
        close_handle(to_child);
        close_handle(from_child.pipe);
        close_handle(process);
    }
};

child_process::child_process(std::unique_ptr<impl> p) : impl_(std::move(p)) {}
child_process::child_process(child_process&&) noexcept = default;
child_process& child_process::operator=(child_process&&) noexcept = default;
child_process::~child_process() = default;

child_process child_process::start(const std::string& role, const std::vector<std::string>& args)
{
    char exe[32768];
    DWORD len = GetModuleFileNameA(nullptr, exe, sizeof exe);
    if (len == 0 || len >= sizeof exe)
        throw std::runtime_error("GetModuleFileNameA failed");

    std::string command = quote_windows_arg(exe) + " --child " + quote_windows_arg(role);
    for (const std::string& a : args)
        command += " " + quote_windows_arg(a);

    // The child inherits every inheritable handle that exists while it is
    // created: children started at once from two threads would hold each
    // other's pipe ends and never see end of input.
    static std::mutex inherit_lock;
    std::lock_guard<std::mutex> guard(inherit_lock);

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_in = nullptr, to_child = nullptr, from_child = nullptr, child_out = nullptr;
    if (!CreatePipe(&child_in, &to_child, &inheritable, 0))
        throw std::runtime_error("CreatePipe failed");
    if (!CreatePipe(&from_child, &child_out, &inheritable, 0)) {
        CloseHandle(child_in);
        CloseHandle(to_child);
        throw std::runtime_error("CreatePipe failed");
    }
    SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // Wine now and then refuses a start with 1359 (internal error) right
    // after children were killed in the middle of theirs (twice in about
    // forty runs of the kill rounds): nothing about this start is wrong,
    // so it is tried again.
    BOOL ok = FALSE;
    for (int attempt = 1; attempt <= 3; attempt++) {
        ok = CreateProcessA(exe, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &info);
        if (ok || GetLastError() != ERROR_INTERNAL_ERROR)
            break;
        Sleep(50);
    }
    CloseHandle(child_in);
    CloseHandle(child_out);
    if (!ok) {
        DWORD error = GetLastError();
        CloseHandle(to_child);
        CloseHandle(from_child);
        throw std::runtime_error("CreateProcessA failed: " + std::to_string(error));
    }
    CloseHandle(info.hThread);

    auto p = std::make_unique<impl>();
    p->process = info.hProcess;
    p->to_child = to_child;
    p->from_child.pipe = from_child;
    return child_process(std::move(p));
}

std::string child_process::read_line(int timeout_ms)
{
    return impl_->from_child.read_line(timeout_ms);
}

void child_process::write_line(const std::string& line)
{
    if (impl_->to_child == nullptr)
        return;
    std::string data = line + "\n";
    DWORD written = 0;
    // A failure means the child is gone; its silence fails the test.
    WriteFile(impl_->to_child, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
}

void child_process::close_stdin()
{
    close_handle(impl_->to_child);
}

int child_process::wait(int timeout_ms)
{
    if (impl_->reaped)
        return impl_->exit_code;
    if (WaitForSingleObject(impl_->process, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
        impl_->kill();
        return -1;
    }
    impl_->reap();
    return impl_->exit_code;
}

void child_process::kill()
{
    impl_->kill();
}

std::string child_hear(int timeout_ms)
{
    static line_reader from_parent{GetStdHandle(STD_INPUT_HANDLE), {}, false};
    return from_parent.read_line(timeout_ms);
}

} // namespace test_support
