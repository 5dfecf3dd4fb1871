// The one lock that serialises every open and every destruction of a handle
// in the process, and guards the view registry: a kernel critical section,
// and a scoped guard for it.
#ifndef MM_MAP_LIBRARY_LOCK_H
#define MM_MAP_LIBRARY_LOCK_H

#include <windows.h>

// Spin before sleeping: opens and destructions are short, and a waiter that
// sleeps at once pays a kernel round trip for every one of them.
#define MMAP_LOCK_SPIN_COUNT 4000u

class critical_section {
public:
    critical_section();
    ~critical_section();
    critical_section(const critical_section&) = delete;
    critical_section& operator=(const critical_section&) = delete;

    void lock();
    void unlock();

private:
    CRITICAL_SECTION section_;
};

// Enters the lock for the lifetime of the guard, so every return and every
// exception that leaves the scope leaves the lock exactly once.
class critical_section_lock {
public:
    explicit critical_section_lock(critical_section& section);
    ~critical_section_lock();
    critical_section_lock(const critical_section_lock&) = delete;
    critical_section_lock& operator=(const critical_section_lock&) = delete;

private:
    critical_section& section_;
};

// Sets the spin count through module's SetCriticalSectionSpinCount when the
// running system has it; returns whether it did. Older systems lack the call,
// and then the lock simply works without spinning.
bool critical_section_set_spin_count(CRITICAL_SECTION* section, const char* module,
                                     DWORD spin_count);

extern critical_section g_mmap_lock;

#endif
