// A fresh view of a whole file by the calls that any mapping of it makes:
// open, fstat, mmap, munmap and close. Every open of a file is set against
// these calls on the same kind of path in the same run.
#ifndef BENCH_DIRECT_CALLS_H
#define BENCH_DIRECT_CALLS_H

#include <cstddef>
#include <string>

// What the caller does with a view between mapping it and giving it back.
using view_use = void (*)(const void* base, size_t size);

void leave_untouched(const void* base, size_t size);
// One read per page of 4 KiB: every page faulted in, nothing else.
void touch_every_page(const void* base, size_t size);

// A writer opens the file or makes it, as an open for writing may; false
// when a call failed.
bool direct_map_file(const std::string& path, bool writes, view_use use);

#endif
