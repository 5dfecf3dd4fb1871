#include "library_lock.h"

typedef DWORD(WINAPI* set_spin_count_fn)(LPCRITICAL_SECTION, DWORD);

bool critical_section_set_spin_count(CRITICAL_SECTION* section, const char* module,
                                     DWORD spin_count)
{
    HMODULE kernel = GetModuleHandleA(module);
    if (kernel == NULL)
        return false;
    // GetProcAddress hands back a generic function pointer; the real
    // signature is the documented one.
    set_spin_count_fn set_spin_count = reinterpret_cast<set_spin_count_fn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetCriticalSectionSpinCount")));
    if (set_spin_count == NULL)
        return false;
    set_spin_count(section, spin_count);
    return true;
}

critical_section::critical_section()
{
    InitializeCriticalSection(&section_);
    critical_section_set_spin_count(&section_, "Kernel32.dll", MMAP_LOCK_SPIN_COUNT);
}

critical_section::~critical_section()
{
    DeleteCriticalSection(&section_);
}

void critical_section::lock()
{
    EnterCriticalSection(&section_);
}

void critical_section::unlock()
{
    LeaveCriticalSection(&section_);
}

critical_section_lock::critical_section_lock(critical_section& section) : section_(section)
{
    section_.lock();
}

critical_section_lock::~critical_section_lock()
{
    section_.unlock();
}

// A namespace-scope object: the compiler's static initializer constructs it
// when the library is loaded, before any exported function can run, and
// registers its destructor as the library's exit-time handler, which runs
// when the library is unloaded or the process ends with it loaded.
critical_section g_mmap_lock;
