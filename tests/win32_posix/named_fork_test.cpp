// A fork's child holds the names its parent holds.
#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "forked_children.h"
#include "named_test_helpers.h"

namespace {

using namespace named_test;

// After fork both processes hold the handle: the name lives until both
// have closed it, whichever goes first; also when the fork found no
// descriptor free to give the child a description of its own.
TEST(named_fork, a_forked_child_holds_the_name_as_its_parent_does)
{
    for (bool parent_first : {true, false}) {
        for (bool descriptors_exhausted : {false, true}) {
            SCOPED_TRACE(parent_first ? "the parent closes first" : "the child closes first");
            SCOPED_TRACE(descriptors_exhausted ? "no descriptor free at the fork" : "");
            HANDLE mapping = page_file_memory("forked");
            ASSERT_NE(mapping, nullptr);
            char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
            ASSERT_NE(view, nullptr);
            std::strcpy(view, "before the fork");
            // The pipe is made before the limit drops, since it needs two free descriptors itself,
            // and before the fork, so that both processes have its ends.
            int to_child[2];
            ASSERT_EQ(pipe(to_child), 0);
            rlimit limit;
            ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
            if (descriptors_exhausted) {
                rlimit exhausted = limit;
                // The soft limit is one more than the highest number a new descriptor may get: if
                // 7 is the lowest free one, a limit of 7 allows 0 to 6, all taken. Descriptors
                // already open stay usable.
                exhausted.rlim_cur = static_cast<rlim_t>(next_free_descriptor());
                ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &exhausted), 0);
            }
            test_support::forked_children children;
            pid_t child = children.fork_running([&]() {
                // Its own write end closed, a parent that fails ends its wait.
                close(to_child[1]);
                char go;
                // With the parent first, the child keeps its handle until the byte comes; at end
                // of file read gives 0, the handle is not closed here and the child returns 1.
                bool closed = parent_first ? read(to_child[0], &go, 1) == 1 && CloseHandle(mapping)
                                           : CloseHandle(mapping);
                return closed ? 0 : 1;
            });
            // Restored before any assertion can leave the test, and because later steps need new
            // descriptors.
            setrlimit(RLIMIT_NOFILE, &limit);
            ASSERT_GE(child, 0);
            int status = 0;
            if (parent_first) {
                ASSERT_TRUE(CloseHandle(mapping));
            } else {
                ASSERT_NE(status = children.wait_for(child), -1);
            }
            HANDLE again = page_file_memory("forked");
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
            // Read through a view of the reopened handle: the old view would show the text even if
            // the name now led to new memory.
            const char* seen = static_cast<const char*>(
                MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
            ASSERT_NE(seen, nullptr);
            EXPECT_STREQ(seen, "before the fork") << "the name ended with the first close";
            UnmapViewOfFile(seen);
            if (parent_first) {
                // Sent only after the checks above, so that during them the child still held its
                // handle.
                ASSERT_EQ(write(to_child[1], "x", 1), 1);
                ASSERT_NE(status = children.wait_for(child), -1);
            } else {
                ASSERT_TRUE(CloseHandle(mapping));
            }
            EXPECT_EQ(status, 0);
            // This handle holds the name too, so it must go before the last check.
            CloseHandle(again);
            UnmapViewOfFile(view);
            close(to_child[0]);
            close(to_child[1]);
            HANDLE fresh = page_file_memory("forked");
            ASSERT_NE(fresh, nullptr);
            // 0 means the name was made anew; ERROR_ALREADY_EXISTS would mean that a holder was
            // left.
            EXPECT_EQ(GetLastError(), 0u) << "still held after both closed";
            CloseHandle(fresh);
        }
    }
}

} // namespace
