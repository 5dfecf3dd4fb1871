// On Windows the replacements are bound at run time (see fault_binding.h):
// each entry of the DLLs' import address tables that names one of the calls
// is overwritten with its replacement, those of kernel_faults.cpp and the
// allocations here. The allocations of the C runtime are
// replaced in mm_map.dll (its static C++ runtime allocates through them too)
// and in hashkit.dll; they count the blocks the DLLs hold, so that a run can
// show it gave back all it took.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <windows.h>

#include "fault_binding.h"
#include "fault_injector.h"

using faults::call_kind;
using faults::should_fail;

namespace {

std::atomic<long> blocks_held{0};

} // namespace

extern "C" {

void* faulty_malloc(size_t size)
{
    if (should_fail(call_kind::allocation, "malloc"))
        return nullptr;
    void* block = FAULTS_ORIGINAL(malloc)(size);
    if (block != nullptr)
        ++blocks_held;
    return block;
}

void* faulty_calloc(size_t count, size_t size)
{
    if (should_fail(call_kind::allocation, "calloc"))
        return nullptr;
    void* block = FAULTS_ORIGINAL(calloc)(count, size);
    if (block != nullptr)
        ++blocks_held;
    return block;
}

// realloc(NULL, n) allocates a block; realloc(p, 0) frees one.
void* faulty_realloc(void* block, size_t size)
{
    if (should_fail(call_kind::allocation, "realloc"))
        return nullptr;
    void* moved = FAULTS_ORIGINAL(realloc)(block, size);
    if (block == nullptr && moved != nullptr)
        ++blocks_held;
    else if (block != nullptr && size == 0)
        --blocks_held;
    return moved;
}

void faulty_free(void* block)
{
    if (block != nullptr)
        --blocks_held;
    FAULTS_ORIGINAL(free)(block);
}

} // extern "C"

namespace {

struct binding {
    const char* name;
    void* replacement;
    void* original;
};

// The kernel calls of kernel_faults.cpp, then the allocations.
std::vector<binding> make_bindings()
{
    std::vector<binding> all;
    for (int i = 0; i < faults::kernel_replacement_count; ++i)
        all.push_back({faults::kernel_replacements[i].name,
                       faults::kernel_replacements[i].replacement, nullptr});
    all.push_back({"malloc", reinterpret_cast<void*>(&faulty_malloc), nullptr});
    all.push_back({"calloc", reinterpret_cast<void*>(&faulty_calloc), nullptr});
    all.push_back({"realloc", reinterpret_cast<void*>(&faulty_realloc), nullptr});
    all.push_back({"free", reinterpret_cast<void*>(&faulty_free), nullptr});
    return all;
}

std::vector<binding> bindings = make_bindings();

// The DLLs whose calls are replaced: the library and its table library.
const char* const FAULTS_MODULES[] = {"mm_map.dll", "hashkit.dll"};

binding* binding_named(const char* name)
{
    for (binding& b : bindings)
        if (std::strcmp(b.name, name) == 0)
            return &b;
    return nullptr;
}

bool overwrite(void** slot, void* value)
{
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection))
        return false;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return true;
}

// Each entry of one imported DLL: the import lookup table names the calls,
// the import address table beside it holds where they are.
bool bind_imports(BYTE* base, const IMAGE_IMPORT_DESCRIPTOR& imported)
{
    DWORD lookup = imported.OriginalFirstThunk != 0 ? imported.OriginalFirstThunk
                                                    : imported.FirstThunk;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + lookup);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imported.FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
            continue;
        auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        binding* b = binding_named(reinterpret_cast<const char*>(by_name->Name));
        if (b == nullptr)
            continue;
        void** slot = reinterpret_cast<void**>(&slots->u1.Function);
        if (*slot == b->replacement)
            continue;
        if (b->original == nullptr)
            b->original = *slot;
        if (!overwrite(slot, b->replacement))
            return false;
    }
    return true;
}

bool bind_module(HMODULE module)
{
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return true;
    auto* imported = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    for (; imported->Name != 0; ++imported)
        if (!bind_imports(base, *imported))
            return false;
    return true;
}

} // namespace

namespace faults {

std::string install()
{
    std::string problems;
    for (const char* name : FAULTS_MODULES) {
        HMODULE module = GetModuleHandleA(name);
        if (module == nullptr || !bind_module(module))
            problems += std::string(name) + " cannot be bound; ";
    }
    for (const binding& b : bindings)
        if (b.original == nullptr)
            problems += std::string(b.name) + " is imported by none of them; ";
    return problems;
}

long library_holdings()
{
    return blocks_held.load();
}

void* original_entry(const char* name)
{
    return binding_named(name)->original;
}

} // namespace faults
