// Whether a second open of a file may stand beside a first: Windows' rule,
// each shares all the access of the other, so that two openers that share
// only writing both write. The conformance suite holds it against the
// kernel, the reference model opens by it. Share bits are the kernel's
// (read 0x1, write 0x2).
#ifndef TEST_SUPPORT_SHARE_RULE_H
#define TEST_SUPPORT_SHARE_RULE_H

#include <cstdint>

namespace test_support {

struct file_open {
    bool reads;
    bool writes;
    uint32_t share;
};

constexpr uint32_t share_needed(const file_open& o)
{
    return (o.reads ? 0x1u : 0u) | (o.writes ? 0x2u : 0u);
}

constexpr bool opens_coexist(const file_open& first, const file_open& second)
{
    return (share_needed(first) & ~second.share) == 0 && (share_needed(second) & ~first.share) == 0;
}

} // namespace test_support

#endif
