// Natively the replacements are bound at link time (see fault_binding.h):
// the allocations and the layer's system calls, and the nothrow operators
// new, through which the core's C++ allocations come, replaced here for the
// whole program. The kernel calls are in kernel_faults.cpp.
#include <cerrno>
#include <cstdlib>
#include <new>

#include <sys/mman.h>
#include <windows.h>

#include "fault_binding.h"
#include "fault_injector.h"
#include "view_registry.h"
#include "sys_calls.h"

using faults::call_kind;
using faults::should_fail;

extern "C" {

// These names rely on the linker's --wrap option: a call to malloc elsewhere in the link lands in
// __wrap_malloc, and __real_malloc reaches the allocator itself. The wrappers must forward through
// the __real_ names, since a plain malloc call here would come back to its own wrapper and recurse
// without end.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);

void* __wrap_malloc(size_t size)
{
    return should_fail(call_kind::allocation, "malloc") ? nullptr : __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size)
{
    // The two factors are handed on unmultiplied, so the real calloc still sees a product that
    // overflows size_t.
    return should_fail(call_kind::allocation, "calloc") ? nullptr : __real_calloc(count, size);
}

void* __wrap_realloc(void* block, size_t size)
{
    // A chosen failure returns before the real call, so the old block is neither moved nor freed
    // and stays the caller's, as after a genuine realloc failure.
    return should_fail(call_kind::allocation, "realloc") ? nullptr : __real_realloc(block, size);
}

} // extern "C"

// Failure is decided first, then the work goes to the throwing form, so the memory comes from the
// same source as that of an ordinary new.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (should_fail(call_kind::allocation, "operator new"))
        return nullptr;
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        // The function is noexcept, so a bad_alloc that got past this handler would end the
        // program instead of giving the caller its null.
        return nullptr;
    }
}

// The array form asks under its own name, which keeps its failures distinct from those of the
// single-object form, and forwards to the throwing array form.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (should_fail(call_kind::allocation, "operator new[]"))
        return nullptr;
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// A failed system call leaves its code in errno.
#define FAULTS_SYSTEM_CALL(name, failure, ...)                                                     \
    if (should_fail(call_kind::system, #name)) {                                                   \
        errno = static_cast<int>(faults::failure_code());                                          \
        return failure;                                                                            \
    }                                                                                              \
    return __real_##name(__VA_ARGS__)

extern "C" {

// With C linkage the symbols carry no parameter types, so the linker cannot notice a declaration
// here that disagrees with the layer's definition; the two must be changed together.
int __real_w32p_sys_open(const char*, int, mode_t);
int __real_w32p_sys_openat(int, const char*, int, mode_t);
int __real_w32p_sys_fstat(int, struct stat*);
int __real_w32p_sys_stat(const char*, struct stat*);
int __real_w32p_sys_ftruncate(int, off_t);
int __real_w32p_sys_fchmod(int, mode_t);
int __real_w32p_sys_chmod(const char*, mode_t);
int __real_w32p_sys_lock(int, int, struct flock*);
int __real_w32p_sys_flock(int, int);
void* __real_w32p_sys_mmap(size_t, int, int, off_t);
int __real_w32p_sys_memfd(const char*);
int __real_w32p_sys_mkdirat(int, const char*, mode_t);
int __real_w32p_sys_fallocate(int, off_t, off_t);
ssize_t __real_w32p_sys_pwrite(int, const void*, size_t, off_t);
int __real_w32p_sys_fsetxattr(int, const char*, const void*, size_t);
ssize_t __real_w32p_sys_readlink(const char*, char*, size_t);
DIR* __real_w32p_sys_opendirat(int);

// Closing and unmapping are left alone: a failure there would leak by
// construction, and removal of a name is the namespace's own business.
int __wrap_w32p_sys_open(const char* path, int flags, mode_t mode)
{
    // The macro returns on both paths, so nothing may follow it. When a failure is chosen, errno
    // is set, -1 is returned and the real open never runs, so no descriptor exists to be closed.
    FAULTS_SYSTEM_CALL(w32p_sys_open, -1, path, flags, mode);
}

int __wrap_w32p_sys_openat(int dir_fd, const char* name, int flags, mode_t mode)
{
    FAULTS_SYSTEM_CALL(w32p_sys_openat, -1, dir_fd, name, flags, mode);
}

int __wrap_w32p_sys_fstat(int fd, struct stat* st)
{
    // On a chosen failure the caller's structure is left unfilled.
    FAULTS_SYSTEM_CALL(w32p_sys_fstat, -1, fd, st);
}

int __wrap_w32p_sys_stat(const char* path, struct stat* st)
{
    FAULTS_SYSTEM_CALL(w32p_sys_stat, -1, path, st);
}

int __wrap_w32p_sys_ftruncate(int fd, off_t size)
{
    FAULTS_SYSTEM_CALL(w32p_sys_ftruncate, -1, fd, size);
}

int __wrap_w32p_sys_fchmod(int fd, mode_t mode)
{
    FAULTS_SYSTEM_CALL(w32p_sys_fchmod, -1, fd, mode);
}

int __wrap_w32p_sys_chmod(const char* path, mode_t mode)
{
    FAULTS_SYSTEM_CALL(w32p_sys_chmod, -1, path, mode);
}

int __wrap_w32p_sys_lock(int fd, int command, struct flock* lock)
{
    FAULTS_SYSTEM_CALL(w32p_sys_lock, -1, fd, command, lock);
}

int __wrap_w32p_sys_flock(int fd, int operation)
{
    FAULTS_SYSTEM_CALL(w32p_sys_flock, -1, fd, operation);
}

void* __wrap_w32p_sys_mmap(size_t length, int protection, int fd, off_t offset)
{
    // The failure value is MAP_FAILED, not null: a caller that compares with MAP_FAILED would take
    // null for a mapping.
    FAULTS_SYSTEM_CALL(w32p_sys_mmap, MAP_FAILED, length, protection, fd, offset);
}

int __wrap_w32p_sys_memfd(const char* name)
{
    FAULTS_SYSTEM_CALL(w32p_sys_memfd, -1, name);
}

int __wrap_w32p_sys_mkdirat(int dir_fd, const char* name, mode_t mode)
{
    FAULTS_SYSTEM_CALL(w32p_sys_mkdirat, -1, dir_fd, name, mode);
}

int __wrap_w32p_sys_fallocate(int fd, off_t offset, off_t length)
{
    FAULTS_SYSTEM_CALL(w32p_sys_fallocate, -1, fd, offset, length);
}

ssize_t __wrap_w32p_sys_pwrite(int fd, const void* buffer, size_t size, off_t offset)
{
    // A chosen failure is a whole one, -1 with nothing written; a short count can come only from
    // the real call.
    FAULTS_SYSTEM_CALL(w32p_sys_pwrite, -1, fd, buffer, size, offset);
}

int __wrap_w32p_sys_fsetxattr(int fd, const char* name, const void* value, size_t size)
{
    FAULTS_SYSTEM_CALL(w32p_sys_fsetxattr, -1, fd, name, value, size);
}

ssize_t __wrap_w32p_sys_readlink(const char* path, char* buffer, size_t size)
{
    FAULTS_SYSTEM_CALL(w32p_sys_readlink, -1, path, buffer, size);
}

DIR* __wrap_w32p_sys_opendirat(int dir_fd)
{
    // The result is a pointer, so failure is null here instead of -1.
    FAULTS_SYSTEM_CALL(w32p_sys_opendirat, nullptr, dir_fd);
}

} // extern "C"

namespace faults {

// The linker has bound every replacement.
std::string install()
{
    return "";
}

// The answer tells only whether the view table exists: it is 1 while the pointer is set, however
// many entries the table has.
long library_holdings()
{
    return g_view_table != nullptr ? 1 : 0;
}

} // namespace faults
