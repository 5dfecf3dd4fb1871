// What the conformance tests share: the kernel objects of the tests' support
// (kernel_objects.h), and names unique to one run.
#ifndef KERNEL_CONFORMANCE_H
#define KERNEL_CONFORMANCE_H

#include <string>

#include <windows.h>

#include "kernel_objects.h"
#include "leak_check.h"
#include "temp_dir.h"

namespace kernel_conformance {

// Bounds every exchange with a child; generous, since a first Wine start is slow.
const int KERNEL_CONFORMANCE_TIMEOUT_MS = 20000;

// Wine answers "wine_get_version" from ntdll; Windows has no such export and
// the POSIX layer knows no ntdll.
bool running_on_wine();

// stem + a suffix drawn for this process, so that runs at the same time and
// objects left by earlier ones never meet.
std::string unique_name(const std::string& stem);

using test_support::kernel_handle;
using test_support::open_file;
using test_support::owned_view;
using test_support::page_file_memory;

// VirtualQuery of one address; RegionSize 0 when the query failed.
MEMORY_BASIC_INFORMATION query(const void* address);
bool all_zero(const char* p, size_t n);

class conformance_test : public test_support::leak_checked_test {
protected:
    test_support::temp_dir dir;
};

} // namespace kernel_conformance

#endif
