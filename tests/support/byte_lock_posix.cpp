/*
 * Takes a one-byte lock through fcntl, without blocking.
 */
#include "byte_lock.h"

#include <fcntl.h>

namespace test_support {

bool lock_byte(int fd, int type, long long at)
{
    // Zeroed because F_OFD_SETLK refuses a nonzero l_pid.
    struct flock lock = {};
    lock.l_type = static_cast<short>(type);
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace test_support
