// Several processes at once on the same files and names: no two conflicting
// opens both succeed, kept named memory is one memory for all of them, and
// holders killed in the middle leave nothing that a later open can see.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "leak_check.h"
#include "namespace_entries.h"
#include "open_test_util.h"
#include "system_message.h"
#include "temp_dir.h"
#include "test_steps.h"

using namespace open_test;
using test_support::child_process;

namespace {

constexpr int CHILDREN = 4;
constexpr int FILES = 2;
constexpr uint32_t FILE_SIZE = 4096;
constexpr uint32_t MEMORY_SIZE = 4096;
constexpr int WAIT_MS = 60000;
#ifdef _WIN32
// Every process start and kernel call costs more under Wine.
constexpr int DEFAULT_STEPS = 1000;
constexpr int KILL_ROUNDS = 5;
#else
constexpr int DEFAULT_STEPS = 3000;
constexpr int KILL_ROUNDS = 20;
#endif
// A child of a kill round runs until it is killed.
constexpr int ENDLESS_STEPS = 100000000;

// Opens of one class share the file; opens of two classes exclude each
// other, and the classes without sharing exclude even themselves.
enum sharing_class : int32_t { HOLDS_NOTHING, READS_ALONE, WRITES_ALONE, READERS, WRITERS };

struct mode_case {
    uint32_t mode;
    sharing_class sharing;
};

const mode_case mode_cases[] = {
    {R, READS_ALONE},     {R | W, WRITES_ALONE}, {R | S, READERS},
    {R | W | S, WRITERS}, {W | S, WRITERS},
};

bool conflict(int32_t a, int32_t b)
{
    if (a == HOLDS_NOTHING || b == HOLDS_NOTHING)
        return false;
    return a != b || a == READS_ALONE || a == WRITES_ALONE;
}

// Named memory that every process maps. A child posts what it holds there
// while it holds it (set after the open succeeded, cleared before the
// destroy), so two posts that meet mean two opens that held at once.
struct board {
    std::atomic<int32_t> held[CHILDREN][FILES];
    std::atomic<int32_t> conflicts;
    std::atomic<int32_t> opens;
    std::atomic<int32_t> progress[CHILDREN];
};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the board is shared between processes");
constexpr uint32_t BOARD_SIZE = (sizeof(board) + 4095) / 4096 * 4096;

board* board_of(const open_result& r)
{
    return reinterpret_cast<board*>(r.base());
}

struct churn_args {
    std::string board_name;
    int index;
    int steps;
    bool posts; // kill rounds do not post: a killed child cannot clear its post
    std::string victim_name;
    std::string files[FILES];
};

struct churn_counts {
    int opened = 0;
    int refused = 0;
    int unexpected = 0;
    int mismatches = 0;
};

// One open of a file in a random mode; what it held is posted while it holds.
void churn_file(const churn_args& a, board* b, std::minstd_rand& random,
                const std::string& sharing_text, churn_counts& counts)
{
    int file = static_cast<int>(random() % FILES);
    const mode_case& c = mode_cases[random() % (sizeof mode_cases / sizeof mode_cases[0])];
    open_result r = open_handle(a.files[file], c.mode);
    if (r.status == MMAP_ERR_OPEN_FILE && r.text() == sharing_text) {
        counts.refused++;
        return;
    }
    if (r.status != MMAP_OK) {
        test_support::child_say("unexpected status " + std::to_string(r.status) + " mode " +
                                std::to_string(c.mode));
        counts.unexpected++;
        return;
    }
    if (a.posts) {
        b->held[a.index][file].store(c.sharing);
        for (int other = 0; other < CHILDREN; ++other) {
            int32_t theirs = b->held[other][file].load();
            if (other != a.index && conflict(c.sharing, theirs)) {
                b->conflicts++;
                test_support::child_say("conflict on file " + std::to_string(file) + ": " +
                                        std::to_string(c.sharing) + " with " +
                                        std::to_string(theirs));
            }
        }
    }
    volatile char* view = r.base();
    for (uint32_t i = 0; i < FILE_SIZE; i += 512)
        (void)view[i];
    if (c.mode & W)
        view[a.index] = static_cast<char>('0' + a.index);
    if (a.posts)
        b->held[a.index][file].store(HOLDS_NOTHING);
    b->opens++;
    counts.opened++;
}

// What this child writes through its kept view of the board is what a view
// of the name opened afresh reads, and what the others wrote only grows.
void post_progress(const churn_args& a, board* b, int step, int32_t* last_seen,
                   churn_counts& counts)
{
    b->progress[a.index].store(step);
    open_result fresh = open_handle(nullptr, a.board_name.c_str(), BOARD_SIZE, R | W | S);
    if (fresh.status != MMAP_OK || board_of(fresh)->progress[a.index].load() != step)
        counts.mismatches++;
    if (!a.posts)
        return;
    for (int other = 0; other < CHILDREN; ++other) {
        int32_t seen = b->progress[other].load();
        if (seen < last_seen[other])
            counts.mismatches++;
        last_seen[other] = seen;
    }
}

// Args: board name, index, steps, posts (0/1), victim name or "-", files.
TEST_CHILD_ROLE(churn)
{
    churn_args a{args.at(0), std::stoi(args.at(1)),   std::stoi(args.at(2)), args.at(3) == "1",
                 args.at(4), {args.at(5), args.at(6)}};
    open_result board_view = open_handle(nullptr, a.board_name.c_str(), BOARD_SIZE, R | W | S,
                                         MMAP_OPEN_KEEP_MAPPING);
    if (board_view.status != MMAP_OK)
        return 2;
    open_result victim;
    if (a.victim_name != "-") {
        victim = open_handle(nullptr, a.victim_name.c_str(), MEMORY_SIZE, R | W | S,
                             MMAP_OPEN_KEEP_MAPPING);
        if (victim.status != MMAP_OK)
            return 3;
        strcpy(victim.base(), "left by a killed holder");
    }
    const std::string sharing_text = test_support::system_message(ERROR_SHARING_VIOLATION);
    test_support::child_say("ready");
    if (test_support::child_hear(WAIT_MS) != "go")
        return 4;
    board* b = board_of(board_view);
    std::minstd_rand random(static_cast<unsigned>(a.index) * 7919u + 1u);
    int32_t last_seen[CHILDREN] = {};
    churn_counts counts;
    for (int step = 1; step <= a.steps; ++step) {
        churn_file(a, b, random, sharing_text, counts);
        post_progress(a, b, step, last_seen, counts);
    }
    std::ostringstream done;
    done << "done " << counts.opened << " " << counts.refused << " " << counts.unexpected << " "
         << counts.mismatches;
    test_support::child_say(done.str());
    return 0;
}

// A process that only makes one named object: its first use of the
// namespace sweeps the entries of holders that died.
TEST_CHILD_ROLE(first_use)
{
    return open_handle(nullptr, args.at(0).c_str(), MEMORY_SIZE, R | W).status == MMAP_OK ? 0 : 1;
}

class processes_test : public test_support::leak_checked_test {
protected:
    test_support::temp_dir dir;
    std::string stem = unique_map_name("processes");
    std::string board_name = stem + "_board";
    std::string files[FILES] = {dir.write_file(stem + "_0.bin", std::string(FILE_SIZE, 'x')),
                                dir.write_file(stem + "_1.bin", std::string(FILE_SIZE, 'y'))};

    std::vector<child_process> start_churners(int steps, bool posts, const std::string& victim)
    {
        std::vector<child_process> children;
        for (int i = 0; i < CHILDREN; ++i) {
            children.push_back(child_process::start(
                "churn", {board_name, std::to_string(i), std::to_string(steps), posts ? "1" : "0",
                          victim.empty() ? "-" : victim, files[0], files[1]}));
        }
        for (child_process& child : children)
            EXPECT_EQ(child.read_line(WAIT_MS), "ready");
        for (child_process& child : children)
            child.write_line("go");
        return children;
    }

    // Nothing of a dead holder is visible: every file opens without
    // sharing, and the memory it kept under a name is gone with it.
    void expect_nothing_left(const std::string& victim)
    {
        for (const std::string& file : files) {
            EXPECT_EQ(open_handle(file, R).status, MMAP_OK) << file;
            EXPECT_EQ(open_handle(file, R | W).status, MMAP_OK) << file;
        }
        open_result fresh = open_handle(nullptr, victim.c_str(), MEMORY_SIZE, R | W | S);
        ASSERT_EQ(fresh.status, MMAP_OK);
        EXPECT_EQ(std::string(fresh.base(), MEMORY_SIZE), std::string(MEMORY_SIZE, '\0'))
            << "new, zeroed memory";
    }
};

TEST_F(processes_test, opens_from_many_processes_keep_the_sharing_rules)
{
    open_result mine = open_handle(nullptr, board_name.c_str(), BOARD_SIZE, R | W | S,
                                   MMAP_OPEN_KEEP_MAPPING);
    ASSERT_EQ(mine.status, MMAP_OK);
    board* b = board_of(mine);
    const int steps = stress::test_steps(DEFAULT_STEPS);

    std::vector<child_process> children = start_churners(steps, true, "");
    churn_counts total;
    for (child_process& child : children) {
        std::string line = child.read_line(WAIT_MS);
        while (line.rfind("done", 0) != 0 && !line.empty()) {
            ADD_FAILURE() << line;
            line = child.read_line(WAIT_MS);
        }
        churn_counts c;
        std::string word;
        std::istringstream(line) >> word >> c.opened >> c.refused >> c.unexpected >> c.mismatches;
        ASSERT_EQ(word, "done");
        total.opened += c.opened;
        total.refused += c.refused;
        total.unexpected += c.unexpected;
        total.mismatches += c.mismatches;
        EXPECT_EQ(child.wait(WAIT_MS), 0);
    }
    std::printf("%d processes x %d steps: %d files opened, %d refused for sharing\n", CHILDREN,
                steps, total.opened, total.refused);
    EXPECT_EQ(b->conflicts.load(), 0) << "two conflicting opens held at once";
    EXPECT_EQ(total.unexpected, 0);
    EXPECT_EQ(total.mismatches, 0) << "a view of the kept name showed other memory";
    EXPECT_EQ(b->opens.load(), total.opened) << "every child counted on the same memory";
    EXPECT_GT(total.refused, 0) << "the children never met";
    for (int i = 0; i < CHILDREN; ++i)
        EXPECT_EQ(b->progress[i].load(), steps) << "child " << i;
}

TEST_F(processes_test, holders_killed_in_the_middle_leave_nothing)
{
    open_result mine = open_handle(nullptr, board_name.c_str(), BOARD_SIZE, R | W | S,
                                   MMAP_OPEN_KEEP_MAPPING);
    ASSERT_EQ(mine.status, MMAP_OK);
    std::minstd_rand random(12345);
    int kills = 0;
    for (int round = 0; round < KILL_ROUNDS; ++round) {
        SCOPED_TRACE("kill round " + std::to_string(round));
        std::string victim = stem + "_victim_" + std::to_string(round);
        {
            std::vector<child_process> children = start_churners(ENDLESS_STEPS, false, victim);
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 20));
            for (child_process& child : children) {
                child.kill();
                kills++;
            }
        }
        expect_nothing_left(victim);
    }
    std::printf("%d holders killed in %d rounds\n", kills, KILL_ROUNDS);
    mine.handle.reset();

    if (test_support::namespace_entries_visible()) {
        child_process first_use = child_process::start("first_use", {unique_map_name("sweeper")});
        EXPECT_EQ(first_use.wait(WAIT_MS), 0);
        EXPECT_EQ(test_support::namespace_entries_with(stem), std::vector<std::string>{});
    }
}

} // namespace
