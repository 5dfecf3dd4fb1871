// Many threads at once opening, joining and destroying handles on shared
// files and named memory: every outcome is one the header allows, every view
// shows what it must, and nothing is left once every handle is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "leak_check.h"
#include "namespace_entries.h"
#include "open_test_util.h"
#include "system_message.h"
#include "temp_dir.h"
#include "test_steps.h"
#include "view_registry.h"

using namespace open_test;

namespace {

constexpr int THREADS = 8;
constexpr int FILES = 3;
constexpr int NAMES = 3;
constexpr uint32_t FILE_SIZE = 8192;
constexpr uint32_t MEMORY_SIZE = 4096;
// The first bytes of each file are never written, so that any view of it,
// joined or not, can be checked at any moment.
constexpr size_t HEADER_SIZE = 64;
// Each thread writes only its own slot, after the header.
constexpr size_t SLOT_SIZE = sizeof(uint64_t);
constexpr size_t HELD_MAX = 4;
#ifdef _WIN32
constexpr int DEFAULT_STEPS = 1000; // each kernel call costs more under Wine
#else
constexpr int DEFAULT_STEPS = 3000;
#endif

const uint32_t file_modes[] = {R, R | S, R | W | S};

std::string header_of(int file)
{
    return std::string(HEADER_SIZE, static_cast<char>('a' + file));
}

uint64_t read_slot(const char* base, int thread)
{
    uint64_t value;
    memcpy(&value, base + HEADER_SIZE + thread * SLOT_SIZE, sizeof value);
    return value;
}

void write_slot(char* base, int thread, uint64_t value)
{
    memcpy(base + HEADER_SIZE + thread * SLOT_SIZE, &value, sizeof value);
}

struct shared_setup {
    std::vector<std::string> files;
    std::vector<std::string> names;
    std::string sharing_text;
};

struct thread_result {
    int opened = 0;
    int refused = 0;
    uint64_t last_written[FILES] = {}; // 0: never written
};

class worker {
public:
    worker(const shared_setup& setup, int index, thread_result& result)
        : setup_(setup), index_(index), result_(result), random_(static_cast<unsigned>(index) + 1)
    {
    }

    void run(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            unsigned choice = static_cast<unsigned>(random_() % 100);
            if (choice < 60)
                open_file();
            else if (choice < 85)
                open_named_memory();
            else
                drop_one();
        }
        held_.clear();
    }

private:
    void hold(owned_handle handle)
    {
        if (held_.size() == HELD_MAX)
            drop_one();
        held_.push_back(std::move(handle));
    }

    void drop_one()
    {
        if (held_.empty())
            return;
        size_t victim = random_() % held_.size();
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(victim));
    }

    void open_file()
    {
        int file = static_cast<int>(random_() % FILES);
        uint32_t mode = file_modes[random_() % 3];
        open_result r = open_handle(setup_.files[file], mode);
        if (r.status == MMAP_ERR_OPEN_FILE) {
            // Only a writer meets a refusal: a reader joins whatever view
            // the process holds, and a writer joins none that is read-only.
            EXPECT_TRUE(mode & W) << "mode " << mode;
            EXPECT_EQ(r.text(), setup_.sharing_text);
            result_.refused++;
            return;
        }
        ASSERT_EQ(r.status, MMAP_OK) << "mode " << mode;
        ASSERT_NE(r.base(), nullptr);
        EXPECT_EQ(r.size(), FILE_SIZE);
        EXPECT_EQ(std::string(r.base(), HEADER_SIZE), header_of(file));
        if (mode & W) {
            uint64_t value = ++counter_;
            write_slot(r.base(), index_, value);
            result_.last_written[file] = value;
        }
        result_.opened++;
        hold(std::move(r.handle));
    }

    // Two handles of one name are two views of one object; the second is
    // sometimes opened through the "Local\" spelling of the same name.
    void open_named_memory()
    {
        const std::string& name = setup_.names[random_() % NAMES];
        std::string other_spelling = random_() % 2 ? "Local\\" + name : name;
        open_result kept = open_handle(nullptr, name.c_str(), MEMORY_SIZE, R | W,
                                       MMAP_OPEN_KEEP_MAPPING);
        open_result second = open_handle(nullptr, other_spelling.c_str(), MEMORY_SIZE, R | W);
        ASSERT_EQ(kept.status, MMAP_OK) << (kept.text() != nullptr ? kept.text() : "");
        ASSERT_EQ(second.status, MMAP_OK) << (second.text() != nullptr ? second.text() : "");
        ASSERT_NE(kept.base(), second.base());
        uint64_t value = ++counter_;
        write_slot(kept.base(), index_, value);
        EXPECT_EQ(read_slot(second.base(), index_), value) << name;
        result_.opened += 2;
        hold(std::move(kept.handle));
    }

    const shared_setup& setup_;
    int index_;
    thread_result& result_;
    std::minstd_rand random_;
    std::vector<owned_handle> held_;
    uint64_t counter_ = 0;
};

class threads_test : public test_support::leak_checked_test {
protected:
    test_support::temp_dir dir;
    std::string stem = unique_map_name("threads");
};

TEST_F(threads_test, handles_opened_and_destroyed_at_once_leave_nothing)
{
    shared_setup setup;
    for (int f = 0; f < FILES; ++f) {
        std::string contents = header_of(f) + std::string(FILE_SIZE - HEADER_SIZE, '\0');
        setup.files.push_back(dir.write_file(stem + "_" + std::to_string(f) + ".bin", contents));
    }
    for (int n = 0; n < NAMES; ++n)
        setup.names.push_back(stem + "_memory_" + std::to_string(n));
    setup.sharing_text = test_support::system_message(ERROR_SHARING_VIOLATION);
    ASSERT_FALSE(setup.sharing_text.empty());

    const int steps = stress::test_steps(DEFAULT_STEPS);
    thread_result results[THREADS];
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] { worker(setup, t, results[t]).run(steps); });
    for (std::thread& t : threads)
        t.join();

    int opened = 0;
    int refused = 0;
    for (const thread_result& r : results) {
        opened += r.opened;
        refused += r.refused;
    }
    std::printf("%d threads x %d steps: %d handles opened, %d refused for sharing\n", THREADS,
                steps, opened, refused);
    EXPECT_GT(opened, THREADS * steps / 2);

    EXPECT_EQ(g_view_table, nullptr) << "the registry is empty once every handle is gone";
    // What the views wrote is in the files.
    for (int f = 0; f < FILES; ++f) {
        std::string contents = test_support::read_file(setup.files[f]);
        ASSERT_EQ(contents.size(), FILE_SIZE);
        EXPECT_EQ(contents.substr(0, HEADER_SIZE), header_of(f));
        for (int t = 0; t < THREADS; ++t) {
            if (results[t].last_written[f] != 0) {
                EXPECT_EQ(read_slot(contents.data(), t), results[t].last_written[f]);
            }
        }
    }
    EXPECT_EQ(test_support::namespace_entries_with(stem), std::vector<std::string>{});
}

} // namespace
