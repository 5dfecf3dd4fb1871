// A guard for a wait that a fault could make endless (a lock never given,
// a sleeper never woken): when the wait has not ended within a few seconds
// the program ends, saying what it waited for, instead of hanging until
// ctest gives up on it.
#ifndef TEST_SUPPORT_HANG_GUARD_H
#define TEST_SUPPORT_HANG_GUARD_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace test_support {

// Guards the wait from its construction to its destruction.
class hang_guard {
public:
    explicit hang_guard(std::string waiting_for) : waiting_for_(std::move(waiting_for))
    {
        watcher_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!ended_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) {
                std::fprintf(stderr, "hung for 10 s waiting for %s\n", waiting_for_.c_str());
                std::_Exit(1);
            }
        });
    }
    ~hang_guard()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        watcher_.join();
    }
    hang_guard(const hang_guard&) = delete;
    hang_guard& operator=(const hang_guard&) = delete;

private:
    std::string waiting_for_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

} // namespace test_support

#endif
