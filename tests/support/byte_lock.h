// One byte locked through an open file description, as holders of named
// objects and openers with share claims lock theirs, for tests that stand
// in for such a process. POSIX only.
#ifndef TEST_SUPPORT_BYTE_LOCK_H
#define TEST_SUPPORT_BYTE_LOCK_H

namespace test_support {

// F_RDLCK or F_WRLCK on the byte at `at` of the description open at fd,
// without waiting; false when another description has a lock in the way.
bool lock_byte(int fd, int type, long long at);

} // namespace test_support

#endif
