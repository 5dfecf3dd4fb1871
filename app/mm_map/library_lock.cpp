#include "library_lock.h"

// A namespace-scope object: the compiler's static initializer constructs it
// when the library is loaded, before any exported function can run, and
// registers its destructor as the library's exit-time handler, which runs
// when the library is unloaded or the process ends with it loaded.
critical_section g_mmap_lock;
