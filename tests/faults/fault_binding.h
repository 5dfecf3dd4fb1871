// How the library's calls reach the replacements that fail them. Natively
// the test links the core, the table library and the layer statically with
// the linker's --wrap: a call X of theirs becomes __wrap_X, and __real_X is
// the call itself (wrap_binding.cpp). On Windows the real DLLs are loaded
// and the test writes the replacements into their import address tables,
// keeping each original entry (iat_binding.cpp); the DLLs carry no hook.
#ifndef FAULTS_FAULT_BINDING_H
#define FAULTS_FAULT_BINDING_H

#include <string>

#if defined(_WIN32)
#define FAULTS_REPLACEMENT(name) faulty_##name
#define FAULTS_ORIGINAL(name) reinterpret_cast<decltype(&name)>(faults::original_entry(#name))
#define FAULTS_DECLARE_ORIGINAL(name)
#else
#define FAULTS_REPLACEMENT(name) __wrap_##name
#define FAULTS_ORIGINAL(name) __real_##name
#define FAULTS_DECLARE_ORIGINAL(name) extern "C" decltype(name) __real_##name;
#endif

namespace faults {

// Puts the replacements in place; "" or the calls that could not be bound.
std::string install();

// A figure of what the library holds in memory, the same before a run and
// after the run has destroyed all its handles: natively whether the view
// registry's table exists, on Windows the blocks the DLLs have allocated
// through their import tables and not freed.
long library_holdings();

#if defined(_WIN32)
// The call an import address table entry held before install().
void* original_entry(const char* name);
#endif

} // namespace faults

#endif
