// Child processes of a test: the same executable started again with
// "--child ROLE ARGS...", talking to the parent by lines on its stdin and
// stdout. Every read and wait takes a timeout so that a stuck child fails a
// test instead of hanging it.
#ifndef TEST_SUPPORT_CHILD_PROCESS_H
#define TEST_SUPPORT_CHILD_PROCESS_H

#include <memory>
#include <string>
#include <vector>

namespace test_support {

using child_role_fn = int (*)(const std::vector<std::string>& args);

// Returns true so that it can initialise a static at load time.
bool register_child_role(const char* name, child_role_fn fn);
child_role_fn find_child_role(const std::string& name);

// In a child: one line to the parent (flushed at once), one line from it
// ("" on timeout or end of input).
void child_say(const std::string& line);
std::string child_hear(int timeout_ms);

class child_process {
public:
    // Throws std::runtime_error when the process cannot be started.
    static child_process start(const std::string& role, const std::vector<std::string>& args = {});

    child_process(child_process&& other) noexcept;
    child_process& operator=(child_process&& other) noexcept;
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    ~child_process(); // kills and reaps a child still running

    // A line without its end-of-line, or "" on timeout or end of output.
    std::string read_line(int timeout_ms);
    void write_line(const std::string& line);
    void close_stdin();
    // The exit code; -1 when the child had to be killed after the timeout.
    int wait(int timeout_ms);
    // Hard kill (no chance to clean up), then reaped; wait() afterwards
    // returns at once.
    void kill();

private:
    struct impl; // each platform's process handle and pipes
    explicit child_process(std::unique_ptr<impl> p);
    std::unique_ptr<impl> impl_;
};

} // namespace test_support

// TEST_CHILD_ROLE(name) { ... return exit_code; } with `args` in scope.
#define TEST_CHILD_ROLE(name)                                                                      \
    static int test_child_role_##name(const std::vector<std::string>& args);                       \
    static const bool test_child_role_registered_##name = ::test_support::register_child_role(     \
        #name, test_child_role_##name);                                                            \
    static int test_child_role_##name([[maybe_unused]] const std::vector<std::string>& args)

#endif
