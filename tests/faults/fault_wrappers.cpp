// The calls that faults can be injected into. The test executable is linked
// with --wrap for each of them, so that the core and the layer, linked in
// statically, call these instead; __real_X is the call itself. The core's
// C++ allocations come through the nothrow operators new, replaced here for
// the whole program.
#include <cerrno>
#include <cstdlib>
#include <new>

#include <sys/mman.h>
#include <windows.h>

#include "fault_injector.h"
#include "sys_calls.h"

using faults::call_kind;
using faults::should_fail;

extern "C" {

// These have no definition here: the linker resolves each __real_ name to the original function.
// Calling malloc by its plain name from a wrapper would lead back into the wrapper.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);

// An injected failure returns before the real call, so no block exists that would have to be
// freed. The armed code plays no part for allocations; the null result is the whole report.
void* __wrap_malloc(size_t size)
{
    return should_fail(call_kind::allocation, "malloc") ? nullptr : __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size)
{
    return should_fail(call_kind::allocation, "calloc") ? nullptr : __real_calloc(count, size);
}

// On an injected failure the old block is neither moved nor freed, as the C standard promises for
// a failed realloc. The caller still owns it and must free it.
void* __wrap_realloc(void* block, size_t size)
{
    return should_fail(call_kind::allocation, "realloc") ? nullptr : __real_realloc(block, size);
}

} // extern "C"

// Memory comes from the ordinary operator new, so the ordinary operator delete can release it. A
// real shortage throws there and has to be caught here, because an exception leaving a noexcept
// function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (should_fail(call_kind::allocation, "operator new"))
        return nullptr;
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The array form needs its own replacement: the standard library's default one calls the throwing
// operator new[] and so would bypass the counting in the single-object form above.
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

// A failed kernel call leaves its code as the last error and returns the
// call's failure value.
#define FAULTS_KERNEL_CALL(name, failure, ...)                                 \
    if (should_fail(call_kind::kernel, #name)) {                              \
        SetLastError(faults::failure_code());                                 \
        return failure;                                                       \
    }                                                                         \
    return __real_##name(__VA_ARGS__)

// A failed system call leaves its code in errno.
#define FAULTS_SYSTEM_CALL(name, failure, ...)                                 \
    if (should_fail(call_kind::system, #name)) {                              \
        errno = static_cast<int>(faults::failure_code());                     \
        return failure;                                                       \
    }                                                                         \
    return __real_##name(__VA_ARGS__)

extern "C" {

// C linkage keeps the symbol names unmangled, which --wrap relies on to pair __real_X and __wrap_X
// with X. A newly wrapped call needs its declaration here, its wrapper below and its own linker
// option.
HANDLE __real_CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL __real_GetFileInformationByHandle(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
HANDLE __real_CreateFileMappingA(HANDLE, LPSECURITY_ATTRIBUTES, DWORD, DWORD, DWORD, LPCSTR);
LPVOID __real_MapViewOfFile(HANDLE, DWORD, DWORD, DWORD, SIZE_T);
SIZE_T __real_VirtualQuery(LPCVOID, PMEMORY_BASIC_INFORMATION, SIZE_T);
DWORD __real_FormatMessageA(DWORD, LPCVOID, DWORD, DWORD, LPSTR, DWORD, va_list*);

// The failure value is INVALID_HANDLE_VALUE, not null, because that is what callers of CreateFileA
// compare with.
HANDLE __wrap_CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD creation, DWORD flags, HANDLE template_file)
{
    // The macro returns on both paths, so it forms the whole body and nothing placed after it
    // would run.
    FAULTS_KERNEL_CALL(CreateFileA, INVALID_HANDLE_VALUE, name, access, share, security, creation,
                       flags, template_file);
}

// On an injected failure info is not written, so a caller that ignored the FALSE would read
// whatever was there before.
BOOL __wrap_GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info)
{
    FAULTS_KERNEL_CALL(GetFileInformationByHandle, FALSE, file, info);
}

// Unlike CreateFileA, this call reports failure with a null handle.
HANDLE __wrap_CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                 DWORD size_high, DWORD size_low, LPCSTR name)
{
    FAULTS_KERNEL_CALL(CreateFileMappingA, nullptr, file, security, protect, size_high, size_low,
                       name);
}

LPVOID __wrap_MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low,
                            SIZE_T bytes)
{
    FAULTS_KERNEL_CALL(MapViewOfFile, nullptr, mapping, access, offset_high, offset_low, bytes);
}

// The real call returns the number of bytes stored in info; 0 means that nothing was stored.
SIZE_T __wrap_VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length)
{
    FAULTS_KERNEL_CALL(VirtualQuery, 0, address, info, length);
}

// Zero characters means no message, and the buffer is untouched. The failure also replaces the
// last error, so a caller describing an earlier error must have saved that code before coming
// here.
DWORD __wrap_FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language,
                            LPSTR buffer, DWORD size, va_list* arguments)
{
    FAULTS_KERNEL_CALL(FormatMessageA, 0, flags, source, message_id, language, buffer, size,
                       arguments);
}

// Wrapping takes place at the w32p_sys_ functions, not at the C library beneath them, so system
// calls that other code makes directly are not counted.
int __real_w32p_sys_open(const char*, int, mode_t);
int __real_w32p_sys_openat(int, const char*, int, mode_t);
int __real_w32p_sys_fstat(int, struct stat*);
int __real_w32p_sys_stat(const char*, struct stat*);
int __real_w32p_sys_ftruncate(int, off_t);
int __real_w32p_sys_fchmod(int, mode_t);
int __real_w32p_sys_lock(int, int, struct flock*);
int __real_w32p_sys_flock(int, int);
void* __real_w32p_sys_mmap(size_t, int, int, off_t);
int __real_w32p_sys_memfd(const char*);
int __real_w32p_sys_mkdirat(int, const char*, mode_t);
int __real_w32p_sys_rename_noreplace(int, const char*, const char*);
int __real_w32p_sys_fallocate(int, off_t);
ssize_t __real_w32p_sys_pwrite(int, const void*, size_t, off_t);
ssize_t __real_w32p_sys_readlink(const char*, char*, size_t);
DIR* __real_w32p_sys_opendirat(int);

// Closing and unmapping are left alone: a failure there would leak by
// construction, and removal of a name is the namespace's own business.
int __wrap_w32p_sys_open(const char* path, int flags, mode_t mode)
{
    FAULTS_SYSTEM_CALL(w32p_sys_open, -1, path, flags, mode);
}

// A failed open creates no descriptor, so the caller has nothing to close for this call, only what
// it opened earlier.
int __wrap_w32p_sys_openat(int dir_fd, const char* name, int flags, mode_t mode)
{
    FAULTS_SYSTEM_CALL(w32p_sys_openat, -1, dir_fd, name, flags, mode);
}

int __wrap_w32p_sys_fstat(int fd, struct stat* st)
{
    FAULTS_SYSTEM_CALL(w32p_sys_fstat, -1, fd, st);
}

int __wrap_w32p_sys_stat(const char* path, struct stat* st)
{
    FAULTS_SYSTEM_CALL(w32p_sys_stat, -1, path, st);
}

// System calls share one count whatever their name. If one open and one fstat came before it on
// this thread, this call is the third and fails under fail_at 3, leaving the file's size as it
// was.
int __wrap_w32p_sys_ftruncate(int fd, off_t size)
{
    FAULTS_SYSTEM_CALL(w32p_sys_ftruncate, -1, fd, size);
}

int __wrap_w32p_sys_fchmod(int fd, mode_t mode)
{
    FAULTS_SYSTEM_CALL(w32p_sys_fchmod, -1, fd, mode);
}

int __wrap_w32p_sys_lock(int fd, int command, struct flock* lock)
{
    FAULTS_SYSTEM_CALL(w32p_sys_lock, -1, fd, command, lock);
}

int __wrap_w32p_sys_flock(int fd, int operation)
{
    FAULTS_SYSTEM_CALL(w32p_sys_flock, -1, fd, operation);
}

// MAP_FAILED is not a null pointer. Returning null here would look like a successful mapping to a
// caller that tests for MAP_FAILED.
void* __wrap_w32p_sys_mmap(size_t length, int protection, int fd, off_t offset)
{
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

// An injected failure renames nothing: the file stays under its old name, and cleaning it up is
// left to the caller.
int __wrap_w32p_sys_rename_noreplace(int dir_fd, const char* from, const char* to)
{
    FAULTS_SYSTEM_CALL(w32p_sys_rename_noreplace, -1, dir_fd, from, to);
}

// Armed with ENOSPC, this imitates a full disk without having to fill one.
int __wrap_w32p_sys_fallocate(int fd, off_t size)
{
    FAULTS_SYSTEM_CALL(w32p_sys_fallocate, -1, fd, size);
}

// The injected result is a complete failure with nothing written; a short write, where fewer bytes
// than asked are stored, is not produced here.
ssize_t __wrap_w32p_sys_pwrite(int fd, const void* buffer, size_t size, off_t offset)
{
    FAULTS_SYSTEM_CALL(w32p_sys_pwrite, -1, fd, buffer, size, offset);
}

// The buffer is left unwritten on an injected failure, so its contents mean nothing when -1 comes
// back.
ssize_t __wrap_w32p_sys_readlink(const char* path, char* buffer, size_t size)
{
    FAULTS_SYSTEM_CALL(w32p_sys_readlink, -1, path, buffer, size);
}

// The result is a pointer, so failure is null instead of -1. The real call is not reached then,
// and dir_fd remains open and in the caller's hands.
DIR* __wrap_w32p_sys_opendirat(int dir_fd)
{
    FAULTS_SYSTEM_CALL(w32p_sys_opendirat, nullptr, dir_fd);
}

} // extern "C"
