/*
 * Parses decimal arguments and checks ranges; a failed check prints its own usage error, except in
 * parse_u32, which leaves that to the caller.
 */
#include "numbers.h"

#include "usage.h"

bool parse_u32(const std::string& text, uint32_t* value)
{
    // Ten digits suffice for 4294967295, and even 9999999999 fits the 64-bit sum.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    if (result > UINT32_MAX)
        return false;
    *value = static_cast<uint32_t>(result);
    return true;
}

bool parse_size_arg(const std::string& text, const char* what, uint32_t* size)
{
    if (parse_u32(text, size) && *size != 0)
        return true;
    usage_error("%s must be a number from 1 to 4294967295, not \"%s\"", what, text.c_str());
    return false;
}

bool check_range(uint32_t size, uint32_t offset, size_t length)
{
    // Testing offset first keeps the subtraction from wrapping. Size 10 and offset 10 accept
    // length 0 but not 1.
    if (offset <= size && length <= static_cast<size_t>(size - offset))
        return true;
    usage_error("%lu bytes at offset %lu do not fit in %lu bytes",
                static_cast<unsigned long>(length), static_cast<unsigned long>(offset),
                static_cast<unsigned long>(size));
    return false;
}
