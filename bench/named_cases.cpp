// Page-file memory under a name: made, written to and ended by mm_map, and
// by the shm calls, with its blocks reserved as mm_map reserves them or left
// unbacked; and the open of a name that another process holds.
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_sizes.h"
#include "cases.h"
#include "cycles.h"
#include "mem_map_capi.h"

namespace {

// A handle of the named memory, not yet opened.
mmap_handle* named_handle(const std::string& name)
{
    mmap_handle* handle = mmap_create_handle();
    mmap_set_map_name(handle, name.c_str());
    mmap_set_size(handle, BENCH_NAMED_SIZE);
    mmap_set_mode(handle, MMAP_MODE_READ | MMAP_MODE_WRITE | MMAP_MODE_SHARED);
    return handle;
}

// One named open of page-file memory; what it was given is written to.
bool mm_map_named_cycle(const std::string& name, uint32_t flags)
{
    mmap_handle* handle = named_handle(name);
    int32_t status = mmap_open_ex(handle, flags);
    if (status == MMAP_OK)
        static_cast<volatile char*>(mmap_get_base_address(handle))[0] = 1;
    else
        report_failure(handle, status);
    mmap_destroy_handle(handle);
    return status == MMAP_OK;
}

enum shm_making { SHM_OPEN_EXISTING, SHM_MAKE_BACKED, SHM_MAKE_UNBACKED };

// shm_open of an object that exists, or of one made for the cycle and
// ended in it; what it maps is written to.
bool direct_shm_cycle(const std::string& name, shm_making making)
{
    bool makes = making != SHM_OPEN_EXISTING;
    int fd = shm_open(name.c_str(),
                      makes ? O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC : O_RDWR | O_CLOEXEC, 0600);
    bool sized = fd >= 0 && (!makes || ftruncate(fd, BENCH_NAMED_SIZE) == 0);
    if (sized && making == SHM_MAKE_BACKED)
        sized = posix_fallocate(fd, 0, BENCH_NAMED_SIZE) == 0;
    void* view = sized ? mmap(nullptr, BENCH_NAMED_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    if (view != MAP_FAILED) {
        static_cast<volatile char*>(view)[0] = 1;
        munmap(view, BENCH_NAMED_SIZE);
    }
    if (fd >= 0)
        close(fd);
    if (makes)
        shm_unlink(name.c_str());
    return view != MAP_FAILED;
}

std::string name_of(const char* what)
{
    return std::string("mm_map_bench.") + what + "." + std::to_string(getpid());
}

// A child process that holds both named objects while a case opens them.
struct held_names {
    std::string mm_map_name = name_of("held");
    std::string shm_name = "/" + name_of("held_direct");
    pid_t child = -1;
    int to_child = -1;
};

held_names& held()
{
    static held_names names;
    return names;
}

// In the child: holds both objects, answers whether it could, and waits
// for the parent to close its end of the pipe.
[[noreturn]] void hold_in_child(int to_child, int from_child)
{
    mmap_handle* handle = named_handle(held().mm_map_name);
    int fd = shm_open(held().shm_name.c_str(), O_CREAT | O_RDWR, 0600);
    bool ready = mmap_open_ex(handle, MMAP_OPEN_KEEP_MAPPING) == MMAP_OK && fd >= 0 &&
                 ftruncate(fd, BENCH_NAMED_SIZE) == 0;
    char answer = ready ? 'r' : 'f';
    char go;
    if (write(from_child, &answer, 1) == 1)
        (void)!read(to_child, &go, 1);
    shm_unlink(held().shm_name.c_str());
    _exit(0);
}

void hold_names(const benchmark::State&)
{
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0)
        std::abort();
    held_names& names = held(); // its pid in the names before the fork
    names.child = fork();
    if (names.child == 0) {
        close(to_child[1]); // or the parent's close would never end the read
        close(from_child[0]);
        hold_in_child(to_child[0], from_child[1]);
    }
    close(to_child[0]);
    close(from_child[1]);
    char answer = 'f';
    if (read(from_child[0], &answer, 1) != 1 || answer != 'r')
        std::abort();
    close(from_child[0]);
    names.to_child = to_child[1];
}

void release_names(const benchmark::State&)
{
    close(held().to_child);
    waitpid(held().child, nullptr, 0);
}

} // namespace

void register_named_cases()
{
    const std::string made = name_of("made");
    const std::string made_direct = "/" + name_of("made_direct");
    register_cycles("named_memory/mm_map",
                    [made] { return mm_map_named_cycle(made, MMAP_OPEN_KEEP_MAPPING); });
    register_cycles("named_memory/direct_backed",
                    [made_direct] { return direct_shm_cycle(made_direct, SHM_MAKE_BACKED); });
    register_cycles("named_memory/direct_unbacked",
                    [made_direct] { return direct_shm_cycle(made_direct, SHM_MAKE_UNBACKED); });
    register_cycles("named_open_held/mm_map",
                    [] { return mm_map_named_cycle(held().mm_map_name, 0); })
        ->Setup(hold_names)
        ->Teardown(release_names);
    register_cycles("named_open_held/direct",
                    [] { return direct_shm_cycle(held().shm_name, SHM_OPEN_EXISTING); })
        ->Setup(hold_names)
        ->Teardown(release_names);
}
