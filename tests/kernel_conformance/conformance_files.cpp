// CreateFileA's results and last errors, GetFileInformationByHandle's size
// words, and CloseHandle of handles good and bad.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "kernel_conformance.h"

using namespace kernel_conformance;
using test_support::temp_dir;

namespace {

// Opens, maps and closes real files in the test's temporary directory and compares the results,
// the last error and the reported sizes with fixed values. Tables of cases drive most tests, and
// SCOPED_TRACE names the failing row. The last error is first set to 1234, a value no row expects,
// so an expected 0 proves that the call wrote it and an expected 1234 proves that it did not.
// Handles opened with share mode 0 have to be closed before the same file is rewritten by path.
const DWORD READ_WRITE = GENERIC_READ | GENERIC_WRITE;

// A path of exactly `length` characters inside the test's directory.
std::string path_of_length(const temp_dir& dir, size_t length)
{
    // The extra 1 is the separator between the directory and the file name. With a root of 40
    // characters and a length of 260, the prefix is 41 and the name gets 219 letters.
    size_t prefix = dir.root().size() + 1;
    // A length that leaves no room for a name yields an empty string instead of letting the
    // unsigned subtraction wrap.
    return prefix < length ? dir.path(std::string(length - prefix, 'n')) : std::string();
}

// The path is a function because the table is built before any test directory exists; each row
// makes its path, and the file or folder it needs, when the test runs.
struct open_error_case {
    const char* what;
    std::string (*path)(const temp_dir& dir);
    DWORD creation;
    DWORD error; // 0: the open succeeds
};

// A missing last component gives 2, but a missing directory before it gives 3, even for
// OPEN_ALWAYS, which creates files and not directories. The 260 and 261 rows sit on either side of
// the length limit.
const open_error_case OPEN_ERROR_CASES[] = {
    {"missing file", [](const temp_dir& d) { return d.path("missing"); }, OPEN_EXISTING, 2},
    {"missing directory component",
     [](const temp_dir& d) {
         return d.path("no_dir") + test_support::TEST_SUPPORT_PATH_SEPARATOR + "f";
     },
     OPEN_EXISTING, 3},
    {"missing directory component, OPEN_ALWAYS",
     [](const temp_dir& d) {
         return d.path("no_dir") + test_support::TEST_SUPPORT_PATH_SEPARATOR + "f";
     },
     OPEN_ALWAYS, 3},
    {"empty path", [](const temp_dir&) { return std::string(); }, OPEN_EXISTING, 3},
    {"directory", [](const temp_dir& d) { return d.make_subdir("sub"); }, OPEN_EXISTING, 5},
    {"path of 261 characters", [](const temp_dir& d) { return path_of_length(d, 261); },
     OPEN_ALWAYS, 206},
    {"path of 260 characters", [](const temp_dir& d) { return path_of_length(d, 260); },
     OPEN_ALWAYS, 0},
    {"existing file", [](const temp_dir& d) { return d.write_file("here", "x"); }, OPEN_EXISTING,
     0},
};

} // namespace

using files = conformance_test;

TEST_F(files, create_file_results)
{
    // With a root below 200 characters the prefix is at most 200, so path_of_length can build both
    // 260 and 261 characters and does not fall back to the empty string.
    ASSERT_LT(dir.root().size(), 200u) << "the length rows need a shorter temporary directory";
    for (const open_error_case& c : OPEN_ERROR_CASES) {
        SCOPED_TRACE(c.what);
        std::string path = c.path(dir);
        // Set after the path is made, since creating the row's file or folder may change the last
        // error.
        SetLastError(1234);
        kernel_handle h(open_file(path, GENERIC_READ, FILE_SHARE_READ, c.creation));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(h.valid(), c.error == 0);
        if (!h.valid()) {
            // A failed open returns INVALID_HANDLE_VALUE and not null, unlike a failed
            // CreateFileMappingA.
            EXPECT_EQ(h.get(), INVALID_HANDLE_VALUE);
        }
    }
}

TEST_F(files, open_always_tells_new_from_existing)
{
    std::string path = dir.path("f");
    SetLastError(1234);
    kernel_handle created(open_file(path, READ_WRITE, 0, OPEN_ALWAYS));
    ASSERT_TRUE(created.valid());
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(test_support::file_size(path), 0u);
    // Share mode 0 keeps others from opening the file, so this handle must go before write_file
    // fills it.
    created.reset();

    dir.write_file("f", "abc");
    kernel_handle opened(open_file(path, READ_WRITE, 0, OPEN_ALWAYS));
    ASSERT_TRUE(opened.valid());
    // The open succeeded, yet the last error is not 0: this is how OPEN_ALWAYS tells that the file
    // was already there.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    opened.reset();
    EXPECT_EQ(test_support::read_file(path), "abc"); // opened, not truncated
}

TEST_F(files, file_information_splits_the_size_in_two_words)
{
    struct size_case {
        uint64_t size;
        DWORD high, low;
    };
    // The size is high * 2^32 + low, so 2^32 + 16 splits into 1 and 16. A reader of the low word
    // alone would take that file for one of 16 bytes.
    const size_case cases[] = {{0, 0, 0}, {3, 0, 3}, {(1ULL << 32) + 16, 1, 16}};
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string path = dir.make_sparse_file("sized", c.size);
        kernel_handle h(open_file(path, GENERIC_READ, FILE_SHARE_READ));
        ASSERT_TRUE(h.valid());
        BY_HANDLE_FILE_INFORMATION info{};
        ASSERT_TRUE(GetFileInformationByHandle(h.get(), &info));
        EXPECT_EQ(info.nFileSizeHigh, c.high);
        EXPECT_EQ(info.nFileSizeLow, c.low);
        EXPECT_EQ(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }
}

// The size read through a handle is the file's at the time asked: after
// the handle's own mapping grew it, and after another opener's did while
// this one shares writing.
TEST_F(files, file_information_tells_the_size_of_now)
{
    struct grower_case {
        const char* what;
        DWORD share;
        bool by_another_handle;
    };
    const grower_case cases[] = {
        {"grown through this handle, not shared", 0, false},
        {"grown through this handle, shared", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"grown through another handle", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    };
    for (const grower_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.write_file("grown", std::string(100, 'g'));
        kernel_handle asked(open_file(path, READ_WRITE, c.share));
        ASSERT_TRUE(asked.valid());
        BY_HANDLE_FILE_INFORMATION info{};
        ASSERT_TRUE(GetFileInformationByHandle(asked.get(), &info));
        // Asking once before the growth matters: a size remembered from this call would show up as
        // 100 in the second answer.
        ASSERT_EQ(info.nFileSizeLow, 100u);
        // Null when the row needs no second opener; the mapping is then made through the asked
        // handle.
        kernel_handle other(c.by_another_handle ? open_file(path, READ_WRITE, c.share) : nullptr);
        HANDLE grower = c.by_another_handle ? other.get() : asked.get();
        ASSERT_NE(grower, INVALID_HANDLE_VALUE);
        // A read-write mapping larger than its file extends the file, here from 100 to 8192 bytes,
        // without a write through any view.
        kernel_handle mapping(
            CreateFileMappingA(grower, nullptr, PAGE_READWRITE, 0, 8192, nullptr));
        ASSERT_NE(mapping.get(), nullptr) << GetLastError();
        ASSERT_TRUE(GetFileInformationByHandle(asked.get(), &info));
        EXPECT_EQ(info.nFileSizeLow, 8192u);
    }
}

TEST_F(files, truncating_dispositions_empty_the_file_and_say_so_through_the_handle)
{
    struct truncating_case {
        DWORD creation;
        DWORD last_error;
    };
    // Both empty an existing file, but CREATE_ALWAYS also reports that it existed, while
    // TRUNCATE_EXISTING, which needs an existing file, sets 0.
    const truncating_case cases[] = {{CREATE_ALWAYS, ERROR_ALREADY_EXISTS}, {TRUNCATE_EXISTING, 0}};
    for (const truncating_case& c : cases) {
        SCOPED_TRACE(c.creation);
        std::string path = dir.write_file("full", std::string(100, 'f'));
        SetLastError(1234);
        kernel_handle h(open_file(path, READ_WRITE, 0, c.creation));
        ASSERT_TRUE(h.valid()) << GetLastError();
        EXPECT_EQ(GetLastError(), c.last_error);
        BY_HANDLE_FILE_INFORMATION info{};
        ASSERT_TRUE(GetFileInformationByHandle(h.get(), &info));
        // The size is asked while the handle is still open, so the truncation has to show at once
        // and not only after the close.
        EXPECT_EQ(info.nFileSizeLow, 0u);
        h.reset();
        EXPECT_EQ(test_support::file_size(path), 0u);
    }
}

TEST_F(files, close_handle_of_a_file_leaves_the_last_error)
{
    kernel_handle h(open_file(dir.write_file("f", "x"), GENERIC_READ, FILE_SHARE_READ));
    ASSERT_TRUE(h.valid());
    SetLastError(1234);
    // release() gives up ownership, so the wrapper's destructor does not close the same handle a
    // second time.
    EXPECT_TRUE(CloseHandle(h.release()));
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(files, close_handle_of_the_invalid_value_succeeds_quietly)
{
    // INVALID_HANDLE_VALUE is also the current-process pseudo-handle.
    SetLastError(1234);
    EXPECT_TRUE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(files, close_handle_refuses_what_is_not_an_open_handle)
{
    // Kept as a raw handle because the test closes it itself and then needs its old value.
    HANDLE closed = open_file(dir.write_file("f", "x"), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    // The test opens nothing between this close and the loop, since the system may give the same
    // value to a new handle.
    ASSERT_TRUE(CloseHandle(closed));
    struct bad_handle {
        const char* what;
        HANDLE value;
    };
    const bad_handle cases[] = {
        {"NULL", nullptr},
        {"closed", closed},
        {"never opened", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ff0))},
    };
    for (const bad_handle& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(1234);
        EXPECT_FALSE(CloseHandle(c.value));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}
