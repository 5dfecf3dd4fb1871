// What the tests of named objects share: files and page-file memory opened
// as callers do (kernel_objects.h), what stands at a path, the last failure as a line, a
// holder in another process, and a mount namespace of a child's own.
#ifndef WIN32_POSIX_NAMED_TEST_HELPERS_H
#define WIN32_POSIX_NAMED_TEST_HELPERS_H

#include <string>
#include <vector>

#include <windows.h>

#include "child_process.h"
#include "kernel_objects.h"

namespace named_test {

const int CHILD_TIMEOUT_MS = 20000;
const DWORD PAGE = 4096;

// The permission bits at path as "0600", or "missing".
std::string mode_of(const std::string& path);
bool exists(const std::string& path);

// "error CODE TEXT" of the last failure, on one line.
std::string failure();

using test_support::open_file;
using test_support::page_file_memory;

// A child holding the object of a name until told anything (or killed),
// once it said it is ready. Args: root, name, and a file to back it, or
// none for page-file memory.
test_support::child_process start_holder(const std::vector<std::string>& args);

// In a child: a file system of that type mounted at where with those
// options, in a mount namespace of its own; otherwise it tells its parent
// "cannot unshare" (a test skips then) and gives false.
bool mounted_privately(const char* type, const std::string& where, const char* options);

// The lowest descriptor number that is free now.
int next_free_descriptor();

} // namespace named_test

#endif
