// How the library's calls reach the replacements that fail them: through a
// table of calls that the test rewrites at run time, keeping each original
// entry. On Windows it is each DLL's import address table (iat_binding.cpp);
// natively the layer's own table of the calls it forwards (sys_calls.h), and
// for the allocations the program's own malloc, calloc and realloc
// (allocation_faults.c; table_binding.cpp binds the rest). No build or link option
// serves the test.
#ifndef FAULTS_FAULT_BINDING_H
#define FAULTS_FAULT_BINDING_H

#include <string>

#define FAULTS_REPLACEMENT(name) faulty_##name
#define FAULTS_ORIGINAL(name) reinterpret_cast<decltype(&name)>(faults::original_entry(#name))

namespace faults {

// Puts the replacements in place; "" or the calls that could not be bound.
std::string install();

// A figure of what the library holds in memory, the same before a run and
// after the run has destroyed all its handles: natively whether the view
// registry's table exists, on Windows the blocks the DLLs have allocated
// through their import tables and not freed.
long library_holdings();

// The call a table entry held before install().
void* original_entry(const char* name);

// The kernel calls the replacements of kernel_faults.cpp take the place of.
struct kernel_replacement {
    const char* name;
    void* replacement;
};
extern const kernel_replacement kernel_replacements[];
extern const int kernel_replacement_count;

} // namespace faults

#endif
