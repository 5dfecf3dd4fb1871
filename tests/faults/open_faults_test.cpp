// Each allocation, kernel call and system call of a few typical uses made to
// fail in turn: the outcome is one the header documents, the lock is free
// again, and nothing is left, neither in the process nor in the namespace.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "fault_binding.h"
#include "fault_injector.h"
#include "leak_check.h"
#include "namespace_entries.h"
#include "open_test_util.h"
#include "system_message.h"
#include "temp_dir.h"

using namespace open_test;
using faults::call_kind;

namespace {

constexpr uint32_t MEMORY_SIZE = 4096;
constexpr uint32_t K = MMAP_OPEN_KEEP_MAPPING;

enum file_role { NO_FILE, DATA_FILE, MISSING_FILE, CREATED_FILE };

struct open_step {
    file_role file;
    bool named;
    uint32_t size;
    uint32_t mode;
    uint32_t flags;
    int32_t status; // without faults
    DWORD code;     // whose text is recorded without faults; 0: none
    bool joins;     // without faults: the view of the step before
};

struct scenario {
    const char* what;
    std::vector<open_step> steps;
    bool shares_memory; // the first two steps are two views of one object
};

const scenario scenarios[] = {
    {"read, then join",
     {{DATA_FILE, false, 0, R, 0, MMAP_OK, 0, false},
      {DATA_FILE, false, 0, R, 0, MMAP_OK, 0, true}},
     false},
    {"shared write, then joins by a writer and a reader",
     {{DATA_FILE, false, 0, R | W | S, 0, MMAP_OK, 0, false},
      {DATA_FILE, false, 0, R | W | S, 0, MMAP_OK, 0, true},
      {DATA_FILE, false, 0, R | S, 0, MMAP_OK, 0, true}},
     false},
    {"named page-file memory kept, opened twice",
     {{NO_FILE, true, MEMORY_SIZE, R | W | S, K, MMAP_OK, 0, false},
      {NO_FILE, true, MEMORY_SIZE, R | W | S, 0, MMAP_OK, 0, false}},
     true},
    {"failed opens",
     {{MISSING_FILE, false, 0, R, 0, MMAP_ERR_OPEN_FILE, ERROR_FILE_NOT_FOUND, false},
      {CREATED_FILE, false, 0, W, 0, MMAP_ERR_CREATE_MAPPING, ERROR_FILE_INVALID, false},
      {NO_FILE, false, 0, S, 0, MMAP_ERR_NO_NAME, 0, false},
      {NO_FILE, true, 0, R | W, 0, MMAP_ERR_CREATE_MAPPING, ERROR_INVALID_PARAMETER, false}},
     false},
};

bool failure_with_text(int32_t status)
{
    return status == MMAP_ERR_OPEN_FILE || status == MMAP_ERR_CREATE_MAPPING ||
           status == MMAP_ERR_MAP_VIEW || status == MMAP_ERR_FILE_SIZE;
}

std::string text_or_null(const char* text)
{
    return text != nullptr ? text : "(null)";
}

struct step_outcome {
    int32_t status;
    const char* text;
    char* base;
};

// Where a step stands against the one injected fault.
enum class fault_stage { none_yet, in_this_open, lost_name, elsewhere };

class scenario_run {
public:
    scenario_run(const scenario& s, const test_support::temp_dir& dir, const std::string& stem)
        : scenario_(s), dir_(dir), stem_(stem), map_name_(stem + "_memory"),
          data_file_(dir.path(stem + "_data.bin"))
    {
    }

    // Runs every step, checks each outcome and destroys every handle.
    void run(call_kind kind)
    {
        // An entry that a killed run left would take another path.
        test_support::remove_dead_entries_with(stem_);
        kind_ = kind;
        std::vector<owned_handle> handles;
        std::vector<step_outcome> outcomes;
        for (const open_step& step : scenario_.steps) {
            SCOPED_TRACE("step " + std::to_string(handles.size()));
            owned_handle h = configure(step);
            step_outcome o = {0, nullptr, nullptr};
            if (h != nullptr) {
                const char* failed_before = faults::failed_call();
                o.status = mmap_open_ex(h.get(), step.flags);
                o.text = mmap_get_last_system_error(h.get());
                o.base = static_cast<char*>(mmap_get_base_address(h.get()));
                fault_stage stage = faults::failed_call() == nullptr ? fault_stage::none_yet
                                    : lost_name_status_ != MMAP_OK   ? fault_stage::lost_name
                                    : failed_before == nullptr       ? fault_stage::in_this_open
                                                                     : fault_stage::elsewhere;
                check(step, stage, o, outcomes.empty() ? nullptr : &outcomes.back());
            }
            outcomes.push_back(o);
            handles.push_back(std::move(h));
        }
        if (scenario_.shares_memory && handles[0] && handles[1] && outcomes[0].status == MMAP_OK &&
            outcomes[1].status == MMAP_OK && mmap_get_map_name(handles[0].get()) != nullptr &&
            mmap_get_map_name(handles[1].get()) != nullptr) {
            faults::pause checking;
            strcpy(outcomes[0].base, "through the first view");
            EXPECT_STREQ(outcomes[1].base, "through the first view");
        }
    }

private:
    std::string path_of(file_role role) const
    {
        switch (role) {
        case DATA_FILE:
            return data_file_;
        case MISSING_FILE:
            return dir_.path("missing.bin");
        case CREATED_FILE:
            return dir_.path("created.bin");
        default:
            return "";
        }
    }

    // A handle whose create or setter met the fault is checked by the
    // documented effect: no handle, or a field left cleared, which its open
    // refuses.
    owned_handle configure(const open_step& step)
    {
        lost_name_status_ = MMAP_OK;
        owned_handle h(mmap_create_handle());
        if (h == nullptr) {
            EXPECT_NE(faults::failed_call(), nullptr) << "no handle, and no fault made";
            return h;
        }
        std::string file = path_of(step.file);
        if (step.file != NO_FILE)
            mmap_set_file_name(h.get(), file.c_str());
        if (step.named)
            mmap_set_map_name(h.get(), map_name_.c_str());
        mmap_set_size(h.get(), step.size);
        mmap_set_mode(h.get(), step.mode);
        if (step.file != NO_FILE && mmap_get_file_name(h.get()) == nullptr)
            lost_name_status_ = MMAP_ERR_OPEN_FILE;
        else if (step.named && mmap_get_map_name(h.get()) == nullptr)
            lost_name_status_ = MMAP_ERR_CREATE_MAPPING;
        EXPECT_TRUE(lost_name_status_ == MMAP_OK || faults::failed_call() != nullptr);
        return h;
    }

    void check(const open_step& step, fault_stage stage, const step_outcome& o,
               const step_outcome* previous)
    {
        faults::pause checking;
        SCOPED_TRACE("status " + std::to_string(o.status) + ", text " + text_or_null(o.text));
        EXPECT_EQ(o.status == MMAP_OK, o.base != nullptr);
        switch (stage) {
        case fault_stage::none_yet:
            EXPECT_EQ(o.status, step.status);
            EXPECT_EQ(text_or_null(o.text),
                      step.code != 0 ? test_support::system_message(step.code) : "(null)");
            if (step.joins && previous != nullptr) {
                EXPECT_EQ(o.base, previous->base);
            }
            break;
        case fault_stage::in_this_open:
            check_fault_in_open(step, o);
            break;
        case fault_stage::lost_name:
            EXPECT_EQ(o.status, lost_name_status_);
            EXPECT_EQ(text_or_null(o.text), test_support::system_message(ERROR_NOT_ENOUGH_MEMORY));
            break;
        case fault_stage::elsewhere:
            // The open itself ran without a fault, on what an earlier
            // fault left: any documented outcome, with the text rules.
            EXPECT_TRUE(o.status == MMAP_OK || o.status == MMAP_ERR_NO_NAME ||
                        failure_with_text(o.status));
            EXPECT_EQ(o.text != nullptr, failure_with_text(o.status));
            break;
        }
    }

    void check_fault_in_open(const open_step& step, const step_outcome& o)
    {
        const std::string clean_text = step.code != 0 ? test_support::system_message(step.code)
                                                      : "(null)";
        const std::string text = text_or_null(o.text);
        const bool as_without_fault = o.status == step.status && text == clean_text;
        const std::string call = faults::failed_call();
        SCOPED_TRACE("failed call " + call);
        switch (kind_) {
        case call_kind::allocation:
            // Either the open fails for lack of memory, or the memory was
            // that of the text itself, which then falls back or stays unset.
            EXPECT_TRUE((failure_with_text(o.status) &&
                         text == test_support::system_message(ERROR_NOT_ENOUGH_MEMORY)) ||
                        as_without_fault ||
                        (o.status == step.status && step.code != 0 &&
                         (text == "(null)" || text == test_support::fallback_message(step.code))));
            break;
        case call_kind::kernel:
            check_kernel_fault(step, o, call, as_without_fault);
            break;
        case call_kind::system:
            // The layer turns the system's error into a code of its own
            // choosing; the text is still the system's message for one.
            EXPECT_TRUE(as_without_fault || (failure_with_text(o.status) && text.size() >= 2 &&
                                             text.compare(text.size() - 2, 2, "\r\n") == 0));
            break;
        }
    }

    void check_kernel_fault(const open_step& step, const step_outcome& o, const std::string& call,
                            bool as_without_fault)
    {
        const DWORD code = faults::failure_code();
        const std::string text = text_or_null(o.text);
        const std::string injected_text = test_support::system_message(code);
        if (call == "CreateFileA") {
            EXPECT_EQ(o.status, MMAP_ERR_OPEN_FILE);
            EXPECT_EQ(text, injected_text);
        } else if (call == "GetFileInformationByHandle") {
            EXPECT_EQ(o.status, MMAP_ERR_FILE_SIZE);
            EXPECT_EQ(text, injected_text);
        } else if (call == "CreateFileMappingA" && step.file != NO_FILE) {
            // A failed first attempt is made again without a name; only
            // where that second attempt fails anyway can the fault be its.
            EXPECT_TRUE(as_without_fault ||
                        (step.status == MMAP_ERR_CREATE_MAPPING &&
                         o.status == MMAP_ERR_CREATE_MAPPING && text == injected_text));
        } else if (call == "CreateFileMappingA") {
            EXPECT_EQ(o.status, MMAP_ERR_CREATE_MAPPING);
            EXPECT_EQ(text, injected_text);
        } else if (call == "MapViewOfFile") {
            EXPECT_EQ(o.status, MMAP_ERR_MAP_VIEW);
            EXPECT_EQ(text, injected_text);
        } else if (call == "VirtualQuery") {
            // In a join a writer cannot tell the view is writable and opens
            // the file itself; after a mapping the view's size is unknown.
            EXPECT_TRUE(as_without_fault ||
                        (o.status == MMAP_ERR_MAP_VIEW && text == injected_text));
        } else if (call == "FormatMessageA") {
            EXPECT_EQ(o.status, step.status);
            EXPECT_EQ(text, test_support::fallback_message(step.code));
        } else {
            ADD_FAILURE() << "no rule for " << call;
        }
    }

    const scenario& scenario_;
    const test_support::temp_dir& dir_;
    std::string stem_;
    std::string map_name_;
    std::string data_file_;
    call_kind kind_ = call_kind::allocation;
    int32_t lost_name_status_ = MMAP_OK;
};

struct fault_kind_case {
    call_kind kind;
    const char* what;
    std::vector<unsigned> codes;
};

const fault_kind_case fault_kinds[] = {
    {call_kind::allocation, "allocation", {0}},
    {call_kind::kernel,
     "kernel call",
     {ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY, ERROR_SHARING_VIOLATION,
      ERROR_COMMITMENT_LIMIT}},
#if !defined(_WIN32)
    // Only the POSIX layer makes system calls of its own.
    {call_kind::system, "system call", {EACCES, ENOMEM, EMFILE, EIO}},
#endif
};

// gtest would print the bytes of the case, padding and all.
void PrintTo(const fault_kind_case& c, std::ostream* out)
{
    *out << c.what;
}

class open_faults_test : public ::testing::TestWithParam<fault_kind_case> {
protected:
    test_support::temp_dir dir;
    std::string stem = unique_map_name("faults");

    // The created file exists from the start, so that every run of a
    // scenario makes the same calls.
    void SetUp() override
    {
        ASSERT_EQ(faults::install(), "");
        throw_first_exception();
        dir.write_file(stem + "_data.bin", std::string(4096, 'd'));
        dir.write_file("created.bin", "");
    }

    // The first exception thrown in mm_map.dll, a failed allocation in its
    // C++ runtime's operator new, makes the unwinder allocate tables that it
    // keeps; thrown once before anything is counted, they are not the run's.
    // (Natively nothing is kept; under Valgrind, whose operator new takes
    // the place of the test's, the create even succeeds.)
    static void throw_first_exception()
    {
        faults::arm(call_kind::allocation, 1, 0);
        owned_handle h(mmap_create_handle());
        faults::disarm();
    }

    // The same scenario without any fault, on a thread of its own: a lock
    // left held by the faulted thread (it is recursive, so only another
    // thread can tell) would hang it, and anything the fault left claimed,
    // registered or named would change its outcome.
    void run_clean_elsewhere(const scenario& s, long holdings)
    {
        std::thread clean([&] { scenario_run(s, dir, stem).run(call_kind::allocation); });
        clean.join();
        EXPECT_EQ(faults::library_holdings(), holdings);
        EXPECT_EQ(test_support::namespace_entries_with(stem), std::vector<std::string>{});
    }
};

TEST_P(open_faults_test, each_call_fails_in_turn)
{
    const fault_kind_case& c = GetParam();
    int injected = 0;
    for (const scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        faults::arm(c.kind, 0, 0);
        scenario_run(s, dir, stem).run(c.kind);
        const int calls = faults::disarm();
        EXPECT_GT(calls, 0);
        for (int k = 1; k <= calls; ++k) {
            for (unsigned code : c.codes) {
                SCOPED_TRACE(std::string(c.what) + " " + std::to_string(k) + " of " +
                             std::to_string(calls) + " fails, code " + std::to_string(code));
                test_support::resource_snapshot before = test_support::resource_snapshot::take();
                const long holdings = faults::library_holdings();
                faults::arm(c.kind, k, code);
                scenario_run(s, dir, stem).run(c.kind);
                faults::disarm();
                EXPECT_NE(faults::failed_call(), nullptr);
                EXPECT_EQ(faults::library_holdings(), holdings);
                EXPECT_EQ(test_support::leaks_since(before), "");
                run_clean_elsewhere(s, holdings);
                EXPECT_EQ(test_support::leaks_since(before), "");
                injected++;
                if (HasFailure())
                    return;
            }
        }
        std::printf("%s: %d %s calls\n", s.what, calls, c.what);
    }
    std::printf("%d %s faults injected\n", injected, c.what);
}

INSTANTIATE_TEST_SUITE_P(kinds, open_faults_test, ::testing::ValuesIn(fault_kinds),
                         [](const ::testing::TestParamInfo<fault_kind_case>& param_info) {
                             std::string name = param_info.param.what;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

} // namespace
