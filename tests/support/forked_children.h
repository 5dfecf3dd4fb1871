// Children forked by a test, killed and reaped when it ends, whatever way
// it ends, so that a failing test leaves none behind. POSIX only.
#ifndef TEST_SUPPORT_FORKED_CHILDREN_H
#define TEST_SUPPORT_FORKED_CHILDREN_H

#include <algorithm>
#include <vector>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

class forked_children {
public:
    forked_children() = default;
    forked_children(const forked_children&) = delete;
    forked_children& operator=(const forked_children&) = delete;
    ~forked_children()
    {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // In the child, runs body and ends with what it returns; -1 when no
    // child could be made.
    template <typename Body> pid_t fork_running(Body body)
    {
        pid_t pid = fork();
        if (pid == 0)
            _exit(body());
        if (pid > 0)
            pids_.push_back(pid);
        return pid;
    }

    // The status that child ended with (waitpid's), once it has; -1 for
    // none of these.
    int wait_for(pid_t pid)
    {
        auto at = std::find(pids_.begin(), pids_.end(), pid);
        int status = -1;
        if (at == pids_.end() || waitpid(pid, &status, 0) != pid)
            return -1;
        pids_.erase(at);
        return status;
    }

    // Whether every child left ended with 0.
    bool all_ended_well()
    {
        bool well = true;
        while (!pids_.empty()) {
            int status = wait_for(pids_.front());
            well = WIFEXITED(status) && WEXITSTATUS(status) == 0 && well;
        }
        return well;
    }

private:
    std::vector<pid_t> pids_;
};

} // namespace test_support

#endif
