// mm_map through its exported functions, side by side with what it stands
// for: the kernel calls it makes, made directly, and Boost.Interprocess
// mapping the same files. Every case works on files written with data (so
// reads come from the page cache, never from holes) in one directory that is
// removed at exit. Each family is meant to be read as ratios between its
// members, measured in the same run with interleaved repetitions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/interprocess/file_mapping.hpp>
#include <boost/interprocess/mapped_region.hpp>

#include "fresh_open_floor.h"
#include "handle_floor.h"
#include "hashkit.h"
#include "join_floor.h"
#include "mem_map_capi.h"

namespace {

namespace bip = boost::interprocess;

const size_t BENCH_PAGE = 4096;
const size_t BENCH_SIZES[] = {4096, 1u << 20, 64u << 20};
const size_t BENCH_JOIN_SIZE = 1u << 20;
const size_t BENCH_READ_SIZE = 256u << 20;
const size_t BENCH_NAMED_SIZE = 64u << 10;
const int BENCH_MAX_THREADS = 8;

// The directory of every file, made on first use.
const std::string& bench_dir()
{
    static const std::string dir = [] {
        static char path[] = "/tmp/mm_map_bench.XXXXXX";
        if (mkdtemp(path) == nullptr)
            std::abort();
        return std::string(path);
    }();
    return dir;
}

std::vector<std::string>& made_files()
{
    static std::vector<std::string> files;
    return files;
}

void remove_files()
{
    for (const std::string& file : made_files())
        unlink(file.c_str());
    rmdir(bench_dir().c_str());
}

// A file of that name and size, written once, its path kept for later calls.
const std::string& bench_file(const std::string& name, size_t size)
{
    static std::map<std::string, std::string> paths;
    std::string& path = paths[name];
    if (path.empty()) {
        path = bench_dir() + "/" + name;
        int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            std::abort();
        std::vector<char> chunk(std::min<size_t>(size, 1u << 20));
        for (size_t i = 0; i < chunk.size(); i++)
            chunk[i] = static_cast<char>(i * 131 + 7);
        for (size_t done = 0; done < size; done += chunk.size()) {
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                std::abort();
        }
        close(fd);
        if (made_files().empty())
            std::atexit(remove_files);
        made_files().push_back(path);
    }
    return path;
}

const std::string& sized_file(size_t size)
{
    return bench_file("data_" + std::to_string(size), size);
}

const std::string& thread_file(int index)
{
    return bench_file("thread_" + std::to_string(index), BENCH_JOIN_SIZE);
}

// One read per page: every page faulted in, nothing else.
void touch_every_page(const void* base, size_t size)
{
    const volatile unsigned char* bytes = static_cast<const volatile unsigned char*>(base);
    unsigned sum = 0;
    for (size_t offset = 0; offset < size; offset += BENCH_PAGE)
        sum += bytes[offset];
    benchmark::DoNotOptimize(sum);
}

// What the caller does with a view between mapping and giving it back.
using view_use = void (*)(const void* base, size_t size);

void leave_untouched(const void*, size_t) {}

// The destination of the sequential reads, faulted in once.
char* read_destination()
{
    static char* buffer = [] {
        char* b = static_cast<char*>(std::malloc(BENCH_READ_SIZE));
        if (b == nullptr)
            std::abort();
        std::memset(b, 1, BENCH_READ_SIZE);
        return b;
    }();
    return buffer;
}

void copy_out(const void* base, size_t size)
{
    std::memcpy(read_destination(), base, size);
    benchmark::ClobberMemory();
}

// A fresh view of an existing file, read-only or read-write, in each of the
// three ways: mm_map (MMAP_MODE_READ, or MMAP_MODE_WRITE, which would create
// the file were it missing), the direct calls and Boost.
bool mm_map_map_file(const std::string& path, view_use use, uint32_t mode)
{
    mmap_handle* handle = mmap_create_handle();
    mmap_set_file_name(handle, path.c_str());
    mmap_set_mode(handle, mode);
    bool opened = mmap_open(handle) == MMAP_OK;
    if (opened)
        use(mmap_get_base_address(handle), mmap_get_size(handle));
    mmap_destroy_handle(handle);
    return opened;
}

bool direct_map_file(const std::string& path, view_use use, bool writes)
{
    int fd = writes ? open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)
                    : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    void* view = MAP_FAILED;
    size_t size = 0;
    if (fstat(fd, &st) == 0) {
        size = static_cast<size_t>(st.st_size);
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

bool boost_map_file(const std::string& path, view_use use, bip::mode_t mode)
{
    bip::file_mapping file(path.c_str(), mode);
    bip::mapped_region region(file, mode);
    use(region.get_address(), region.get_size());
    return true;
}

// The library's handle is the caller's to keep, so it is always made; a
// floor's own would not be, were its pair of new and delete left for the
// compiler to drop.
template <typename T> void keep_made(T* object)
{
    benchmark::DoNotOptimize(object);
}

// The kernel's part of a floor, straight on descriptors: the calls of the
// layer's floor.
struct descriptor_floor {
    int fd = -1;

    void* map(const std::string& path, bool writes, size_t* size)
    {
        fd = fresh_open_floor(path, writes);
        struct stat st;
        if (fd < 0 || floor_fstat(fd, &st) != 0)
            return MAP_FAILED;
        *size = static_cast<size_t>(st.st_size);
        return mmap(nullptr, *size, writes ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    }

    void unmap(void* view, size_t size)
    {
        if (view != MAP_FAILED)
            munmap(view, size);
        if (fd >= 0)
            close(fd);
    }
};

// The same through the least that Windows' handles need of a layer, in the
// seven calls that the library makes.
struct handle_floor {
    static handle_floor_kernel kernel;
    uintptr_t file = 0;

    void* map(const std::string& path, bool writes, size_t* size)
    {
        file = kernel.open_file(path, writes);
        if (file == 0)
            return MAP_FAILED;
        *size = kernel.file_size(file);
        uintptr_t mapping = kernel.create_mapping(file, *size);
        void* view = kernel.map_view(mapping, writes);
        kernel.close_handle(mapping);
        return view;
    }

    void unmap(void* view, size_t size)
    {
        (void)size;
        if (view != MAP_FAILED)
            kernel.unmap_view(view);
        if (file != 0)
            kernel.close_handle(file);
    }
};

handle_floor_kernel handle_floor::kernel;

// The least that mm_map's own semantics ask of a fresh view and its end,
// beside the kernel's part: the handle and its copy of the name, the
// library lock held across the open and across the destruction, and the
// registry's table made for the view's entry and closed again, as it is for
// a name mapped alone.
template <typename Kernel> bool floor_map_file(const std::string& path, view_use use, bool writes)
{
    static std::mutex library_lock;
    static ht_table* registry;
    struct floor_handle {
        char* file_name;
        Kernel kernel;
        void* view;
        size_t size;
    };
    floor_handle* handle = new floor_handle{new char[path.size() + 1], Kernel(), MAP_FAILED, 0};
    keep_made(handle);
    std::memcpy(handle->file_name, path.c_str(), path.size() + 1);
    {
        std::lock_guard<std::mutex> guard(library_lock);
        handle->view = handle->kernel.map(path, writes, &handle->size);
        if (handle->view != MAP_FAILED) {
            registry = ht_open_with_options(64, free, HT_OPTION_COPY_KEYS);
            ht_add(registry, handle->file_name, std::malloc(3 * sizeof(uint32_t)));
        }
    }
    bool mapped = handle->view != MAP_FAILED;
    if (mapped)
        use(handle->view, handle->size);
    {
        std::lock_guard<std::mutex> guard(library_lock);
        if (mapped) {
            ht_delete(registry, handle->file_name);
            ht_close(registry);
            registry = nullptr;
        }
        handle->kernel.unmap(handle->view, handle->size);
    }
    delete[] handle->file_name;
    delete handle;
    return mapped;
}

bool floor_open_destroy(const std::string& path, view_use use)
{
    return floor_map_file<descriptor_floor>(path, use, false);
}

bool floor_write_open_destroy(const std::string& path, view_use use)
{
    return floor_map_file<descriptor_floor>(path, use, true);
}

bool handle_floor_open_destroy(const std::string& path, view_use use)
{
    return floor_map_file<handle_floor>(path, use, false);
}

bool handle_floor_write_open_destroy(const std::string& path, view_use use)
{
    return floor_map_file<handle_floor>(path, use, true);
}

bool mm_map_open_destroy(const std::string& path, view_use use)
{
    return mm_map_map_file(path, use, MMAP_MODE_READ);
}

bool direct_open_destroy(const std::string& path, view_use use)
{
    return direct_map_file(path, use, false);
}

bool boost_open_destroy(const std::string& path, view_use use)
{
    return boost_map_file(path, use, bip::read_only);
}

bool mm_map_write_open_destroy(const std::string& path, view_use use)
{
    return mm_map_map_file(path, use, MMAP_MODE_WRITE);
}

bool direct_write_open_destroy(const std::string& path, view_use use)
{
    return direct_map_file(path, use, true);
}

bool boost_write_open_destroy(const std::string& path, view_use use)
{
    return boost_map_file(path, use, bip::read_write);
}

using open_destroy_fn = bool (*)(const std::string& path, view_use use);

void run_open_destroy(benchmark::State& state, open_destroy_fn open_destroy,
                      const std::string* path, view_use use)
{
    for (auto _ : state) {
        if (!open_destroy(*path, use)) {
            state.SkipWithError("open failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Handles that hold registered views while a case joins them; made by the
// setup of the case and destroyed by its teardown.
std::vector<mmap_handle*>& holders()
{
    static std::vector<mmap_handle*> handles;
    return handles;
}

void hold(const std::string& path)
{
    mmap_handle* handle = mmap_create_handle();
    mmap_set_file_name(handle, path.c_str());
    if (mmap_open(handle) != MMAP_OK)
        std::abort();
    holders().push_back(handle);
}

void hold_join_file(const benchmark::State&)
{
    hold(sized_file(BENCH_JOIN_SIZE));
}

void hold_thread_files(const benchmark::State&)
{
    for (int i = 0; i < BENCH_MAX_THREADS; i++)
        hold(thread_file(i));
}

void release_holders(const benchmark::State&)
{
    for (mmap_handle* handle : holders())
        mmap_destroy_handle(handle);
    holders().clear();
}

void join_destroy(benchmark::State& state, const std::string* path)
{
    for (auto _ : state) {
        if (!mm_map_open_destroy(*path, leave_untouched)) {
            state.SkipWithError("join failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The least a join and its destruction need that the library's semantics
// fix: the handle and its copy of the name, the library lock held across
// each, and the registry's lookup of the name and its count.
void join_floor(benchmark::State& state, const std::string* path)
{
    static std::mutex library_lock;
    struct floor_entry {
        void* base;
        uint32_t size;
        uint32_t ref_count;
    };
    static ht_table* registry = [path] {
        ht_table* table = ht_open_with_options(64, free, HT_OPTION_COPY_KEYS);
        ht_add(table, path->c_str(), std::calloc(1, sizeof(floor_entry)));
        return table;
    }();
    struct floor_handle {
        char* file_name;
        floor_entry* entry;
    };
    for (auto _ : state) {
        floor_handle* handle = new floor_handle{new char[path->size() + 1], nullptr};
        keep_made(handle);
        std::memcpy(handle->file_name, path->c_str(), path->size() + 1);
        {
            std::lock_guard<std::mutex> guard(library_lock);
            handle->entry = static_cast<floor_entry*>(ht_get(registry, handle->file_name));
            handle->entry->ref_count++;
        }
        benchmark::DoNotOptimize(handle->entry->base);
        {
            std::lock_guard<std::mutex> guard(library_lock);
            handle->entry->ref_count--;
        }
        delete[] handle->file_name;
        delete handle;
    }
    state.SetItemsProcessed(state.iterations());
}

// The same floor behind exported functions of a shared library, called in
// the steps a caller of mm_map takes.
void join_floor_library(benchmark::State& state, const std::string* path)
{
    static const bool held = [path] {
        static char view[1];
        join_floor_hold(path->c_str(), view, sizeof view);
        return true;
    }();
    benchmark::DoNotOptimize(held);
    for (auto _ : state) {
        join_floor_handle* handle = join_floor_create();
        join_floor_set_file_name(handle, path->c_str());
        join_floor_set_mode(handle, MMAP_MODE_READ);
        if (join_floor_open(handle) != 0) {
            state.SkipWithError("floor join failed");
            break;
        }
        leave_untouched(join_floor_get_base_address(handle), join_floor_get_size(handle));
        join_floor_destroy(handle);
    }
    state.SetItemsProcessed(state.iterations());
}

// Each thread on its own file, or all on one.
const std::string& file_of_thread(const benchmark::State& state, bool distinct)
{
    return distinct ? thread_file(state.thread_index()) : sized_file(BENCH_JOIN_SIZE);
}

// Sleeps in the kernel (a contended lock that waits there, say), counted by
// the kernel for the calling thread.
long voluntary_switches()
{
    struct rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

void threads_open_destroy(benchmark::State& state, open_destroy_fn open_destroy, bool distinct)
{
    long before = voluntary_switches();
    run_open_destroy(state, open_destroy, &file_of_thread(state, distinct), leave_untouched);
    // Summed over the threads, then divided by all their cycles.
    state.counters["switches_per_1000"] = benchmark::Counter(
        static_cast<double>(voluntary_switches() - before) * 1000.0,
        benchmark::Counter::kAvgIterations);
}

// Page-file memory under a name, as mm_map is asked for it, and as the
// POSIX calls give it.
void mm_map_named_memory(benchmark::State& state)
{
    const std::string name = "mm_map_bench." + std::to_string(getpid());
    for (auto _ : state) {
        mmap_handle* handle = mmap_create_handle();
        mmap_set_map_name(handle, name.c_str());
        mmap_set_size(handle, BENCH_NAMED_SIZE);
        mmap_set_mode(handle, MMAP_MODE_READ | MMAP_MODE_WRITE | MMAP_MODE_SHARED);
        int32_t status = mmap_open_ex(handle, MMAP_OPEN_KEEP_MAPPING);
        mmap_destroy_handle(handle);
        if (status != MMAP_OK) {
            state.SkipWithError("named open failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void direct_named_memory(benchmark::State& state)
{
    const std::string name = "/mm_map_bench_direct." + std::to_string(getpid());
    for (auto _ : state) {
        int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        void* view = MAP_FAILED;
        if (fd >= 0 && ftruncate(fd, BENCH_NAMED_SIZE) == 0) {
            view = mmap(nullptr, BENCH_NAMED_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        }
        if (view != MAP_FAILED)
            munmap(view, BENCH_NAMED_SIZE);
        if (fd >= 0)
            close(fd);
        shm_unlink(name.c_str());
        if (view == MAP_FAILED) {
            state.SkipWithError("shm_open failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The named paths: a fresh shared open of a file, which makes the name and
// ends it within the cycle; named memory reserved whole, as the direct calls
// reserve it; and the open of a name that another process holds.
void named_shared_open(benchmark::State& state, uint32_t mode)
{
    const std::string& path = sized_file(BENCH_JOIN_SIZE);
    for (auto _ : state) {
        if (!mm_map_map_file(path, leave_untouched, mode)) {
            state.SkipWithError("shared open failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void direct_write_open_destroy(benchmark::State& state)
{
    const std::string& path = sized_file(BENCH_JOIN_SIZE);
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct stat st;
        void* view = MAP_FAILED;
        if (fd >= 0 && fstat(fd, &st) == 0) {
            view = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE,
                        MAP_SHARED, fd, 0);
        }
        if (view != MAP_FAILED)
            munmap(view, static_cast<size_t>(st.st_size));
        if (fd >= 0)
            close(fd);
        if (view == MAP_FAILED) {
            state.SkipWithError("open failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// One named open of page-file memory; what it was given is written to.
bool mm_map_named_open_destroy(const std::string& name, uint32_t flags)
{
    mmap_handle* handle = mmap_create_handle();
    mmap_set_map_name(handle, name.c_str());
    mmap_set_size(handle, BENCH_NAMED_SIZE);
    mmap_set_mode(handle, MMAP_MODE_READ | MMAP_MODE_WRITE | MMAP_MODE_SHARED);
    bool opened = mmap_open_ex(handle, flags) == MMAP_OK;
    if (opened)
        static_cast<volatile char*>(mmap_get_base_address(handle))[0] = 1;
    mmap_destroy_handle(handle);
    return opened;
}

void named_reserved_memory(benchmark::State& state)
{
    const std::string name = "mm_map_bench_reserved." + std::to_string(getpid());
    for (auto _ : state) {
        if (!mm_map_named_open_destroy(name, MMAP_OPEN_KEEP_MAPPING)) {
            state.SkipWithError("named open failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// shm_open with O_CREAT or not; what it maps is written to.
bool direct_shm_cycle(const std::string& name, bool create)
{
    int fd = shm_open(name.c_str(),
                      create ? O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC : O_RDWR | O_CLOEXEC, 0600);
    void* view = MAP_FAILED;
    if (fd >= 0 && (!create || (ftruncate(fd, BENCH_NAMED_SIZE) == 0 &&
                                fallocate(fd, 0, 0, BENCH_NAMED_SIZE) == 0))) {
        view = mmap(nullptr, BENCH_NAMED_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (view != MAP_FAILED) {
        static_cast<volatile char*>(view)[0] = 1;
        munmap(view, BENCH_NAMED_SIZE);
    }
    if (fd >= 0)
        close(fd);
    if (create)
        shm_unlink(name.c_str());
    return view != MAP_FAILED;
}

void direct_reserved_memory(benchmark::State& state)
{
    const std::string name = "/mm_map_bench_reserved_direct." + std::to_string(getpid());
    for (auto _ : state) {
        if (!direct_shm_cycle(name, true)) {
            state.SkipWithError("shm_open failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// A child process that holds both named objects while a case opens them.
struct held_names {
    std::string mm_map_name = "mm_map_bench_held." + std::to_string(getpid());
    std::string shm_name = "/mm_map_bench_held_direct." + std::to_string(getpid());
    pid_t child = -1;
    int to_child = -1;
};

held_names& held()
{
    static held_names names;
    return names;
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
        mmap_handle* handle = mmap_create_handle();
        mmap_set_map_name(handle, held().mm_map_name.c_str());
        mmap_set_size(handle, BENCH_NAMED_SIZE);
        mmap_set_mode(handle, MMAP_MODE_READ | MMAP_MODE_WRITE | MMAP_MODE_SHARED);
        int fd = shm_open(held().shm_name.c_str(), O_CREAT | O_RDWR, 0600);
        bool ready = mmap_open_ex(handle, MMAP_OPEN_KEEP_MAPPING) == MMAP_OK && fd >= 0 &&
                     ftruncate(fd, BENCH_NAMED_SIZE) == 0;
        char answer = ready ? 'r' : 'f';
        char go;
        if (write(from_child[1], &answer, 1) == 1)
            (void)!read(to_child[0], &go, 1);
        shm_unlink(held().shm_name.c_str());
        _exit(0);
    }
    close(to_child[0]);
    close(from_child[1]);
    char answer = 'f';
    if (read(from_child[0], &answer, 1) != 1 || answer != 'r')
        std::abort();
    close(from_child[0]);
    held().to_child = to_child[1];
}

void release_names(const benchmark::State&)
{
    close(held().to_child);
    waitpid(held().child, nullptr, 0);
}

void named_open_held(benchmark::State& state)
{
    for (auto _ : state) {
        if (!mm_map_named_open_destroy(held().mm_map_name, 0)) {
            state.SkipWithError("named open failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void direct_open_held(benchmark::State& state)
{
    for (auto _ : state) {
        if (!direct_shm_cycle(held().shm_name, false)) {
            state.SkipWithError("shm_open failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void memcpy_in_ram(benchmark::State& state)
{
    static char* source = [] {
        char* b = static_cast<char*>(std::malloc(BENCH_READ_SIZE));
        if (b == nullptr)
            std::abort();
        std::memset(b, 2, BENCH_READ_SIZE);
        return b;
    }();
    for (auto _ : state)
        copy_out(source, BENCH_READ_SIZE);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(BENCH_READ_SIZE));
}

void sequential_read(benchmark::State& state, open_destroy_fn open_destroy, const std::string* path)
{
    run_open_destroy(state, open_destroy, path, copy_out);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(BENCH_READ_SIZE));
}

struct implementation {
    const char* name;
    open_destroy_fn open_destroy;
};

const implementation IMPLEMENTATIONS[] = {
    {"mm_map", mm_map_open_destroy},
    {"direct", direct_open_destroy},
    {"boost", boost_open_destroy},
};

struct page_use {
    const char* name;
    view_use use;
};

const page_use PAGE_USES[] = {{"untouched", leave_untouched}, {"touched", touch_every_page}};

// Each implementation's fresh open of the 1 MiB file, its pages untouched.
template <size_t N>
void register_untouched_at_join_size(const std::string& family, const implementation (&impls)[N])
{
    for (const implementation& impl : impls) {
        std::string name = family + impl.name + "/untouched/" + std::to_string(BENCH_JOIN_SIZE);
        benchmark::RegisterBenchmark(name.c_str(), run_open_destroy, impl.open_destroy,
                                     &sized_file(BENCH_JOIN_SIZE), leave_untouched);
    }
}

void register_open_destroy()
{
    for (const implementation& impl : IMPLEMENTATIONS) {
        for (const page_use& pages : PAGE_USES) {
            for (size_t size : BENCH_SIZES) {
                std::string name = std::string("open_destroy/") + impl.name + "/" + pages.name +
                                   "/" + std::to_string(size);
                benchmark::RegisterBenchmark(name.c_str(), run_open_destroy, impl.open_destroy,
                                             &sized_file(size), pages.use);
            }
        }
    }
    const implementation floors[] = {
        {"floor", floor_open_destroy},
        {"handle_floor", handle_floor_open_destroy},
    };
    register_untouched_at_join_size("open_destroy/", floors);
}

void register_open_destroy_write()
{
    const implementation writers[] = {
        {"mm_map", mm_map_write_open_destroy},
        {"direct", direct_write_open_destroy},
        {"boost", boost_write_open_destroy},
        {"floor", floor_write_open_destroy},
        {"handle_floor", handle_floor_write_open_destroy},
    };
    register_untouched_at_join_size("open_destroy_write/", writers);
}

void register_join()
{
    benchmark::RegisterBenchmark("join_destroy", join_destroy, &sized_file(BENCH_JOIN_SIZE))
        ->Setup(hold_join_file)
        ->Teardown(release_holders);
    benchmark::RegisterBenchmark("join_destroy_floor", join_floor, &sized_file(BENCH_JOIN_SIZE));
    benchmark::RegisterBenchmark("join_destroy_floor_library", join_floor_library,
                                 &sized_file(BENCH_JOIN_SIZE));
}

void register_named_memory()
{
    benchmark::RegisterBenchmark("named_memory/mm_map", mm_map_named_memory);
    benchmark::RegisterBenchmark("named_memory/direct", direct_named_memory);
}

void register_named_paths()
{
    benchmark::RegisterBenchmark("named/open_destroy/read_shared", named_shared_open,
                                 MMAP_MODE_READ | MMAP_MODE_SHARED);
    benchmark::RegisterBenchmark("named/open_destroy/write_shared", named_shared_open,
                                 MMAP_MODE_WRITE | MMAP_MODE_SHARED);
    benchmark::RegisterBenchmark("named/open_destroy/direct_write", direct_write_open_destroy);
    benchmark::RegisterBenchmark("named/reserved_memory/mm_map", named_reserved_memory);
    benchmark::RegisterBenchmark("named/reserved_memory/direct", direct_reserved_memory);
    benchmark::RegisterBenchmark("named/open_held/mm_map", named_open_held)
        ->Setup(hold_names)
        ->Teardown(release_names);
    benchmark::RegisterBenchmark("named/open_held/direct", direct_open_held)
        ->Setup(hold_names)
        ->Teardown(release_names);
}

void register_sequential_read()
{
    const std::string* path = &bench_file("read_256m", BENCH_READ_SIZE);
    benchmark::RegisterBenchmark("sequential_read/mm_map", sequential_read, mm_map_open_destroy,
                                 path);
    benchmark::RegisterBenchmark("sequential_read/direct", sequential_read, direct_open_destroy,
                                 path);
    benchmark::RegisterBenchmark("sequential_read/memcpy", memcpy_in_ram);
}

// Joins on distinct and on one shared file, and fresh opens on distinct
// files by mm_map and by the direct calls: these scale without a global
// lock, so their difference is what the lock costs.
void register_threads()
{
    struct thread_case {
        const char* name;
        open_destroy_fn open_destroy;
        bool distinct;
        bool joins;
    };
    const thread_case cases[] = {
        {"threads/join_distinct", mm_map_open_destroy, true, true},
        {"threads/join_shared", mm_map_open_destroy, false, true},
        {"threads/open_distinct_mm_map", mm_map_open_destroy, true, false},
        {"threads/open_distinct_direct", direct_open_destroy, true, false},
    };
    for (const thread_case& c : cases) {
        for (int i = 0; i < BENCH_MAX_THREADS; i++)
            thread_file(i);
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
            c.name, threads_open_destroy, c.open_destroy, c.distinct);
        if (c.joins)
            b->Setup(c.distinct ? hold_thread_files : hold_join_file)->Teardown(release_holders);
        for (int threads = 1; threads <= BENCH_MAX_THREADS; threads *= 2)
            b->Threads(threads);
        b->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv)
{
    register_open_destroy();
    register_open_destroy_write();
    register_join();
    register_named_memory();
    register_named_paths();
    register_sequential_read();
    register_threads();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
