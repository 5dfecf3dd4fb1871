// Where share claims live: on the file handle's own description, so that
// no mapping keeps them, as a flock and at offsets that holder locks of
// named objects over the same file never touch.
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "forked_children.h"
#include "leak_check.h"
#include "private_root.h"
#include "kernel_objects.h"
#include "share_claims.h"
#include "temp_dir.h"

namespace {

using test_support::open_file;

// Whether any description holds a lock in [start, start + length), asked
// through a plain descriptor of our own.
bool locked(const std::string& path, off_t start, off_t length)
{
    int fd = open(path.c_str(), O_RDONLY);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return held;
}

// Whether any description holds a flock on the file: asked by trying one.
bool flocked(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

// Whether an opener's claims are on the file: its flock or its markers.
bool claimed(const std::string& path)
{
    return flocked(path) || locked(path, W32P_SHARE_MARKER_BASE, 4);
}

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE;

class claims : public ::testing::Test {
protected:
    test_support::temp_dir dir;
    const std::string path = dir.write_file("data", std::string(4096, 'd'));
};

TEST_F(claims, end_at_close_handle_while_a_view_lives)
{
    HANDLE file = open_file(path, GENERIC_READ, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(claimed(path));
    ASSERT_TRUE(CloseHandle(mapping));
    ASSERT_TRUE(CloseHandle(file));

    EXPECT_FALSE(claimed(path));
    HANDLE exclusive = open_file(path, GENERIC_READ | GENERIC_WRITE, 0);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(view[0], 'd');
    EXPECT_TRUE(CloseHandle(exclusive));
    EXPECT_TRUE(UnmapViewOfFile(view));
}

// A mapping and its views use the file handle's own description, which they
// keep alive (and with it its locks) after the file handle is closed.
TEST_F(claims, end_at_close_handle_whatever_still_uses_the_description)
{
    struct user_case {
        const char* what;
        bool mapping_stays;
        bool view_stays;
    };
    const user_case cases[] = {
        {"a mapping handle", true, false},
        {"a mapping handle and a view", true, true},
        {"a view", false, true},
    };
    for (const user_case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t descriptors_before = test_support::resource_snapshot::take().handles.size();
        HANDLE file = open_file(path, GENERIC_READ | GENERIC_WRITE, 0);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
        ASSERT_NE(mapping, nullptr);
        void* view = c.view_stays ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0) : nullptr;
        if (!c.mapping_stays) {
            ASSERT_TRUE(CloseHandle(mapping));
        }
        ASSERT_TRUE(CloseHandle(file));

        EXPECT_FALSE(claimed(path));
        HANDLE exclusive = open_file(path, GENERIC_READ | GENERIC_WRITE, 0);
        EXPECT_NE(exclusive, INVALID_HANDLE_VALUE) << GetLastError();
        EXPECT_TRUE(CloseHandle(exclusive));
        if (c.mapping_stays) {
            char* later = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
            ASSERT_NE(later, nullptr) << GetLastError();
            later[1] = 'l';
            EXPECT_TRUE(UnmapViewOfFile(later));
            EXPECT_TRUE(CloseHandle(mapping));
        }
        if (view != nullptr) {
            static_cast<char*>(view)[0] = 'v';
            EXPECT_TRUE(UnmapViewOfFile(view));
        }
        EXPECT_EQ(test_support::resource_snapshot::take().handles.size(), descriptors_before)
            << "a description outlived its last user";
    }
    EXPECT_EQ(test_support::read_file(path).substr(0, 2), "vl");
}

// A child made by fork holds the descriptions of the files open in its
// parent, and copies of their mappings; the claims still belong to the
// handle that made them.
TEST_F(claims, stay_the_openers_after_fork)
{
    struct fork_case {
        const char* what;
        bool mapped;
        bool child_closes_first;
        bool exclusive_open_ok; // in the parent, after the first close
    };
    const fork_case cases[] = {
        {"the parent closes while the child lives", true, false, true},
        {"the parent closes a file it never mapped while the child lives", false, false, true},
        {"the child closes its copy while the parent holds", true, true, false},
    };
    // The child's copy of the mapping still uses the description when the
    // child closes its file handle.
    for (const fork_case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE file = open_file(path, GENERIC_READ, 0);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        HANDLE mapping = c.mapped ? CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr)
                                  : nullptr;
        ASSERT_EQ(mapping != nullptr, c.mapped);
        int closed[2], release[2];
        ASSERT_EQ(pipe(closed), 0);
        ASSERT_EQ(pipe(release), 0);
        test_support::forked_children children;
        pid_t child = children.fork_running([&]() {
            // Its own write end closed, a parent that fails ends its wait.
            close(release[1]);
            if (c.child_closes_first)
                CloseHandle(file);
            char byte = 1;
            bool told = write(closed[1], &byte, 1) == 1 && read(release[0], &byte, 1) == 1;
            return told ? 0 : 1;
        });
        ASSERT_GT(child, 0);
        char byte;
        ASSERT_EQ(read(closed[0], &byte, 1), 1);
        if (!c.child_closes_first) {
            EXPECT_TRUE(CloseHandle(file));
        }
        HANDLE exclusive = open_file(path, GENERIC_READ | GENERIC_WRITE, 0);
        EXPECT_EQ(exclusive != INVALID_HANDLE_VALUE, c.exclusive_open_ok) << GetLastError();
        if (exclusive != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(exclusive));
        }
        EXPECT_EQ(write(release[1], &byte, 1), 1);
        EXPECT_EQ(children.wait_for(child), 0);
        if (c.child_closes_first) {
            EXPECT_TRUE(CloseHandle(file));
        }
        if (mapping != nullptr) {
            EXPECT_TRUE(CloseHandle(mapping));
        }
        for (int fd : {closed[0], closed[1], release[0], release[1]})
            close(fd);
    }
}

// A named object over a file is held in the namespace, never by a lock on
// the file (which anyone who may read the file could take too): once the
// file handle is closed, nothing of the layer is left locked on the file.
TEST_F(claims, a_named_object_over_the_file_locks_nothing_on_it)
{
    HANDLE file = open_file(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, "claims-over-a-file");
    ASSERT_NE(mapping, nullptr);
    ASSERT_TRUE(CloseHandle(file));

    EXPECT_FALSE(locked(path, 0, 0) || flocked(path));
    HANDLE exclusive = open_file(path, GENERIC_READ | GENERIC_WRITE, 0);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(CloseHandle(exclusive));
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_FALSE(locked(path, 0, 0) || flocked(path));
}

// Programs outside the layer are not bound by claims, but their locks
// refuse the layer's where the kernel lets the two meet: read as a sharing
// violation.
TEST_F(claims, a_foreign_lock_that_meets_a_claim_reads_as_a_sharing_violation)
{
    struct foreign_case {
        const char* what;
        bool whole_file_write_lock; // else a flock
        int flock_operation;
        DWORD share;
        bool opens;
    };
    const foreign_case cases[] = {
        {"a whole-file write lock, against markers", true, 0, SHARE_ALL, false},
        {"an exclusive flock, against a shared one", false, LOCK_EX, SHARE_ALL, false},
        {"a shared flock, against an exclusive one", false, LOCK_SH, 0, false},
        {"a shared flock, beside a shared one", false, LOCK_SH, SHARE_ALL, true},
    };
    for (const foreign_case& c : cases) {
        SCOPED_TRACE(c.what);
        int foreign = open(path.c_str(), O_RDWR);
        ASSERT_GE(foreign, 0);
        if (c.whole_file_write_lock) {
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ASSERT_EQ(fcntl(foreign, F_OFD_SETLK, &lock), 0);
        } else {
            ASSERT_EQ(flock(foreign, c.flock_operation), 0);
        }
        HANDLE file = open_file(path, GENERIC_READ, c.share);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        close(foreign);
    }
}

} // namespace
