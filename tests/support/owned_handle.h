// A handle of the exported interface, destroyed with its owner.
#ifndef TEST_SUPPORT_OWNED_HANDLE_H
#define TEST_SUPPORT_OWNED_HANDLE_H

#include <memory>

#include "mem_map_capi.h"

namespace test_support {

struct handle_deleter {
    void operator()(mmap_handle* h) const { mmap_destroy_handle(h); }
};
using owned_handle = std::unique_ptr<mmap_handle, handle_deleter>;

} // namespace test_support

#endif
