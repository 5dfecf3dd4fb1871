// Share modes of CreateFileA: the whole matrix within a process and against
// a holder in another process, racing openers, and the end of the claims at
// CloseHandle and at the death of the holder.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "kernel_conformance.h"
#include "share_rule.h"

using namespace kernel_conformance;
using test_support::child_hear;
using test_support::child_process;
using test_support::child_say;

namespace {

// Opens one small file twice, in one process or in two, and compares the second result, "ok" or
// the error number as text, with a fixed matrix. The child roles hold_file and racer make their
// opens in other processes and answer line by line over pipes, so a test reads a child's answer
// before it relies on what that child holds. Modes travel to the children as labels, which
// mode_named looks up in the same table. Each claim lives as long as its owned_handle, so the
// scope of a handle decides what the next open meets.
struct open_mode {
    const char* label;
    DWORD access;
    DWORD share;
};

const DWORD RW_ACCESS = GENERIC_READ | GENERIC_WRITE;
const DWORD RW_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;
// The outcome of an open that a sharing violation refuses.
const std::string REFUSED = std::to_string(ERROR_SHARING_VIOLATION);

const open_mode MODES[] = {
    {"R/0", GENERIC_READ, 0},
    {"R/R", GENERIC_READ, FILE_SHARE_READ},
    {"R/RW", GENERIC_READ, RW_SHARE},
    {"RW/0", RW_ACCESS, 0},
    {"RW/R", RW_ACCESS, FILE_SHARE_READ},
    {"RW/RW", RW_ACCESS, RW_SHARE},
    {"W/W", GENERIC_WRITE, FILE_SHARE_WRITE},
};
const int MODE_COUNT = sizeof MODES / sizeof MODES[0];

// The result refers to an element of MODES and so stays valid for the whole run. An unknown label
// throws, as there is no element to refer to.
const open_mode& mode_named(const std::string& label)
{
    for (const open_mode& m : MODES)
        if (label == m.label)
            return m;
    throw std::invalid_argument("no open mode " + label);
}

HANDLE open_with(const std::string& path, const open_mode& m)
{
    return open_file(path, m.access, m.share);
}

// "ok", or the last error of the failed open.
std::string outcome(HANDLE h)
{
    // The last error is read only here, so nothing that could change it may run between the failed
    // open and this call.
    return h != INVALID_HANDLE_VALUE ? "ok" : std::to_string(GetLastError());
}

std::string expected_outcome(int first, int second)
{
    auto as_open = [](const open_mode& m) {
        return test_support::file_open{(m.access & GENERIC_READ) != 0,
                                       (m.access & GENERIC_WRITE) != 0, m.share};
    };
    return test_support::opens_coexist(as_open(MODES[first]), as_open(MODES[second])) ? "ok"
                                                                                      : REFUSED;
}

// Every column opened (and closed again) while `first` is held; one line per
// cell that differs.
std::string matrix_row_mismatches(const std::string& path, int first)
{
    std::string mismatches;
    for (int second = 0; second < MODE_COUNT; ++second) {
        kernel_handle h(open_with(path, MODES[second]));
        std::string got = outcome(h.get());
        if (got != expected_outcome(first, second))
            mismatches += std::string(MODES[first].label) + " then " + MODES[second].label + ": " +
                          got + ", expected " + expected_outcome(first, second) + "\n";
    }
    return mismatches;
}

} // namespace

// args: path, mode label. Holds the file until told "release".
TEST_CHILD_ROLE(hold_file)
{
    kernel_handle h(open_with(args.at(0), mode_named(args.at(1))));
    child_say(h.valid() ? "opened" : "error " + std::to_string(GetLastError()));
    child_hear(KERNEL_CONFORMANCE_TIMEOUT_MS);
    return h.reset() ? 0 : 1;
}

// args: path, mode label. "go" opens, "close" closes, anything else ends.
TEST_CHILD_ROLE(racer)
{
    const open_mode& m = mode_named(args.at(1));
    kernel_handle h;
    for (;;) {
        std::string command = child_hear(KERNEL_CONFORMANCE_TIMEOUT_MS);
        if (command == "go") {
            HANDLE opened = open_with(args.at(0), m);
            child_say(outcome(opened));
            h = kernel_handle(opened);
        } else if (command == "close") {
            h.reset();
            child_say("closed");
        } else {
            return 0;
        }
    }
}

using sharing = conformance_test;

TEST_F(sharing, matrix_within_one_process)
{
    std::string path = dir.write_file("f", "data");
    std::string mismatches;
    for (int first = 0; first < MODE_COUNT; ++first) {
        kernel_handle held(open_with(path, MODES[first]));
        ASSERT_TRUE(held.valid()) << MODES[first].label;
        mismatches += matrix_row_mismatches(path, first);
    }
    EXPECT_EQ(mismatches, "");
}

TEST_F(sharing, matrix_against_a_holder_in_another_process)
{
    std::string path = dir.write_file("f", "data");
    std::string mismatches;
    for (int first = 0; first < MODE_COUNT; ++first) {
        child_process holder = child_process::start("hold_file", {path, MODES[first].label});
        // Waiting for "opened" guarantees that the claim is in place before the first column is
        // tried.
        ASSERT_EQ(holder.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "opened") << MODES[first].label;
        mismatches += matrix_row_mismatches(path, first);
        holder.write_line("release");
        // The child must be gone before the next row starts, or its claim could refuse the next
        // holder. Exit code 0 also shows that its CloseHandle succeeded.
        EXPECT_EQ(holder.wait(KERNEL_CONFORMANCE_TIMEOUT_MS), 0);
    }
    EXPECT_EQ(mismatches, "");
}

TEST_F(sharing, claims_end_at_close_handle)
{
    std::string path = dir.write_file("f", "data");
    for (const open_mode& m : MODES) {
        SCOPED_TRACE(m.label);
        kernel_handle first(open_with(path, m));
        ASSERT_TRUE(first.valid());
        EXPECT_TRUE(first.reset());
        kernel_handle exclusive(open_file(path, RW_ACCESS, 0));
        EXPECT_TRUE(exclusive.valid()) << GetLastError();
    }
}

TEST_F(sharing, claims_end_at_close_handle_while_a_view_lives)
{
    if (running_on_wine())
        GTEST_SKIP() << "Wine keeps the share claims of a file while a view of it is mapped; "
                        "Windows ends them at the last CloseHandle";
    std::string path = dir.write_file("f", "data");
    kernel_handle file(open_file(path, RW_ACCESS, 0));
    ASSERT_TRUE(file.valid());
    kernel_handle mapping(CreateFileMappingA(file.get(), nullptr, PAGE_READWRITE, 0, 0, nullptr));
    ASSERT_NE(mapping.get(), nullptr);
    owned_view view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view.get(), nullptr);
    mapping.reset();
    file.reset();
    kernel_handle again(open_file(path, RW_ACCESS, 0));
    EXPECT_TRUE(again.valid()) << GetLastError();
    EXPECT_EQ(view.get()[0], 'd');
}

TEST_F(sharing, a_child_does_not_inherit_file_handles)
{
    std::string path = dir.write_file("f", "data");
    kernel_handle held(open_file(path, RW_ACCESS, 0));
    ASSERT_TRUE(held.valid());
    child_process bystander = child_process::start("hold_file", {path, "RW/RW"});
    EXPECT_EQ(bystander.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "error 32");
    held.reset();
    kernel_handle again(open_file(path, RW_ACCESS, 0));
    EXPECT_TRUE(again.valid()) << "the child kept the parent's claim: " << GetLastError();
    bystander.write_line("release");
    bystander.wait(KERNEL_CONFORMANCE_TIMEOUT_MS);
}

TEST_F(sharing, a_killed_holder_releases_its_claims)
{
    std::string path = dir.write_file("f", "data");
    child_process holder = child_process::start("hold_file", {path, "RW/0"});
    ASSERT_EQ(holder.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "opened");
    kernel_handle refused(open_file(path, GENERIC_READ, RW_SHARE));
    EXPECT_EQ(outcome(refused.get()), REFUSED);
    holder.kill();
    kernel_handle after(open_file(path, RW_ACCESS, 0));
    EXPECT_TRUE(after.valid()) << GetLastError();
}

TEST_F(sharing, racing_conflicting_openers_never_both_succeed)
{
    struct race {
        const char* first;
        const char* second;
    };
    const race races[] = {{"RW/0", "RW/0"}, {"R/R", "RW/RW"}, {"RW/R", "R/R"}};
    // Wine's process and pipe round trips are far slower than Linux's.
    const int rounds = running_on_wine() ? 300 : 700;
    std::string path = dir.write_file("f", "data");
    for (const race& r : races) {
        SCOPED_TRACE(std::string(r.first) + " against " + r.second);
        child_process a = child_process::start("racer", {path, r.first});
        child_process b = child_process::start("racer", {path, r.second});
        int both_won = 0, both_lost = 0, wrong_error = 0;
        for (int round = 0; round < rounds; ++round) {
            a.write_line("go");
            b.write_line("go");
            std::string ra = a.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS);
            std::string rb = b.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS);
            ASSERT_FALSE(ra.empty() || rb.empty())
                << "a racer stopped answering in round " << round;
            if (ra == "ok" && rb == "ok")
                ++both_won;
            if (ra != "ok" && rb != "ok")
                ++both_lost;
            if ((ra != "ok" && ra != REFUSED) || (rb != "ok" && rb != REFUSED))
                ++wrong_error;
            a.write_line("close");
            b.write_line("close");
            ASSERT_EQ(a.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "closed");
            ASSERT_EQ(b.read_line(KERNEL_CONFORMANCE_TIMEOUT_MS), "closed");
        }
        EXPECT_EQ(both_won, 0) << "of " << rounds << " rounds";
        EXPECT_EQ(both_lost, 0) << "of " << rounds << " rounds: one opener must win each";
        EXPECT_EQ(wrong_error, 0);
        a.close_stdin();
        b.close_stdin();
        EXPECT_EQ(a.wait(KERNEL_CONFORMANCE_TIMEOUT_MS), 0);
        EXPECT_EQ(b.wait(KERNEL_CONFORMANCE_TIMEOUT_MS), 0);
    }
}
