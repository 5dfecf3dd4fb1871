#include <windows.h>

#include "lock_word.h"

/* A critical section as Windows keeps one: its owner enters again at once,
 * and any other thread spins for up to the spin count (in pauses, with
 * back-off) before it sleeps in the kernel. Sections guard short work, so
 * a waiter that slept at once would pay two kernel round trips for a wait
 * that spinning ends sooner. */

_Static_assert(sizeof(CRITICAL_SECTION) == 64, "a section fills its cache line alone");

/* The address of a thread's own variable names the thread while it lives,
 * as pthread_self() does, but is found without a call: at a fixed offset
 * from the thread pointer. */
static _Thread_local char thread_mark __attribute__((tls_model("initial-exec")));

static uintptr_t current_thread(void)
{
    return (uintptr_t)&thread_mark;
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    section->state = W32P_LOCK_FREE;
    section->recursion = 0;
    section->owner = 0;
    section->spin_count = 0;
}

/* The section holds no resource of its own. */
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    (void)section;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section)
{
    uintptr_t self = current_thread();
    /* Only this thread can have stored its own identity there. */
    if (__atomic_load_n(&section->owner, __ATOMIC_RELAXED) == self) {
        section->recursion++;
        return;
    }
    w32p_lock_take(&section->state, __atomic_load_n(&section->spin_count, __ATOMIC_RELAXED));
    __atomic_store_n(&section->owner, self, __ATOMIC_RELAXED);
    section->recursion = 1;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    if (--section->recursion > 0)
        return;
    __atomic_store_n(&section->owner, 0, __ATOMIC_RELAXED);
    w32p_lock_give(&section->state);
}

DWORD WINAPI SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spin_count)
{
    return __atomic_exchange_n(&section->spin_count, spin_count, __ATOMIC_RELAXED);
}
