/*
 * Maps a whole file with plain system calls and lends the view to a callback, which must not keep
 * the pointer because the view is unmapped right after.
 */
#include "direct_calls.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

void leave_untouched(const void*, size_t) {}

void touch_every_page(const void* base, size_t size)
{
    const volatile unsigned char* bytes = static_cast<const volatile unsigned char*>(base);
    unsigned sum = 0;
    // A size of 4097 reads offsets 0 and 4096, so a partial last page counts too.
    for (size_t offset = 0; offset < size; offset += 4096)
        sum += bytes[offset];
    benchmark::DoNotOptimize(sum);
}

bool direct_map_file(const std::string& path, bool writes, view_use use)
{
    int fd = writes ? open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)
                    : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Stays MAP_FAILED if fstat fails, so both failures skip the callback and still close fd.
    void* view = MAP_FAILED;
    size_t size = 0;
    if (fstat(fd, &st) == 0) {
        size = static_cast<size_t>(st.st_size);
        // A length of zero makes mmap fail, so an empty file, even one just created, yields false.
        view = mmap(nullptr, size, writes ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    }
    bool mapped = view != MAP_FAILED;
    if (mapped) {
        use(view, size);
        munmap(view, size);
    }
    close(fd);
    return mapped;
}
