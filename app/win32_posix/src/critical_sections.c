#include <windows.h>

#include <sched.h>

#include "critical_sections.h"
#include "fork_guard.h"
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

/* Every section initialized and not deleted, oldest first, linked through
 * the sections themselves, so that making or entering one allocates
 * nothing. Its lock is taken inside any section: a thread holding one may
 * initialize or delete another while a fork enters them all. */
static int32_t sections_lock;
static CRITICAL_SECTION* first_section;
static CRITICAL_SECTION* last_section;
/* The section a fork is entering without the list's lock; it stays listed
 * until the fork has it. */
static CRITICAL_SECTION* fork_entering;

static void sections_take(void)
{
    w32p_lock_take(&sections_lock, W32P_LOCK_TABLE_SPINS);
}

static void sections_give(void)
{
    w32p_lock_give(&sections_lock);
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    w32p_fork_guard_install();
    section->state = W32P_LOCK_FREE;
    section->recursion = 0;
    section->owner = 0;
    section->spin_count = 0;
    section->next = NULL;
    sections_take();
    section->prev = last_section;
    if (last_section != NULL)
        last_section->next = section;
    else
        first_section = section;
    last_section = section;
    sections_give();
}

/* A section is deleted only when nobody holds it or waits for it, so a
 * fork that is entering it has it at once. One that a fork holds already
 * leaves the list held: nothing touches it again. */
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    sections_take();
    while (fork_entering == section) {
        sections_give();
        sched_yield();
        sections_take();
    }
    if (section->prev != NULL)
        section->prev->next = section->next;
    else
        first_section = section->next;
    if (section->next != NULL)
        section->next->prev = section->prev;
    else
        last_section = section->prev;
    sections_give();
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

/* Sections are entered one at a time without the list's lock, since a
 * holder of one may need that lock before it leaves; so one initialized
 * meanwhile is entered too, and the list's lock is held across the fork. A
 * thread that nests sections must enter them in the order they were
 * initialized, or it and a fork could wait for each other. */
void w32p_sections_fork_prepare(void)
{
    sections_take();
    for (CRITICAL_SECTION* section = first_section; section != NULL; section = section->next) {
        fork_entering = section;
        sections_give();
        EnterCriticalSection(section);
        sections_take();
        fork_entering = NULL;
    }
}

void w32p_sections_fork_parent(void)
{
    for (CRITICAL_SECTION* section = last_section; section != NULL; section = section->prev)
        LeaveCriticalSection(section);
    sections_give();
}

/* The child's copies, with nobody to wake; the forking thread keeps its own
 * name here, so a section it held before the fork stays its own. */
void w32p_sections_fork_child(void)
{
    for (CRITICAL_SECTION* section = last_section; section != NULL; section = section->prev) {
        BOOL held = --section->recursion > 0;
        if (!held)
            __atomic_store_n(&section->owner, 0, __ATOMIC_RELAXED);
        w32p_lock_reset_in_child(&section->state, held);
    }
    w32p_lock_reset_in_child(&sections_lock, 0);
}
