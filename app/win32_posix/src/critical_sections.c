#include <windows.h>

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

/* A critical section as Windows keeps one: its owner enters again at once,
 * and any other thread spins for up to the spin count before it sleeps in
 * the kernel. Sections guard short work, so a waiter that slept at once
 * would pay two kernel round trips for a wait that spinning ends sooner. */

_Static_assert(sizeof(CRITICAL_SECTION) == 64, "a section fills its cache line alone");

#define SECTION_FREE 0
#define SECTION_HELD 1
#define SECTION_CONTENDED 2 /* held, and a waiter may sleep on the lock word */

/* Every look at the lock word by a waiter takes its cache line away from
 * the holder, and one that finds the section free between two entries of
 * the same holder moves it to another core; both cost far more than the
 * short work the section guards. So a waiter pauses long before its first
 * look, and twice as long after each look that fails, up to a bound. */
#define SECTION_MIN_BACKOFF 128u
#define SECTION_MAX_BACKOFF 256u

static void cpu_pause(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

static uintptr_t current_thread(void)
{
    return (uintptr_t)pthread_self();
}

static int try_take(LPCRITICAL_SECTION section)
{
    LONG expected = SECTION_FREE;
    return __atomic_compare_exchange_n(&section->state, &expected, SECTION_HELD, 0,
                                       __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

/* The spin count is the number of pauses spent waiting, whatever the
 * back-off, so that it bounds the time spun as Windows' count does. */
static int spin_take(LPCRITICAL_SECTION section)
{
    uint64_t limit = __atomic_load_n(&section->spin_count, __ATOMIC_RELAXED);
    uint64_t spent = 0;
    DWORD backoff = SECTION_MIN_BACKOFF;
    while (spent < limit) {
        uint64_t pauses = backoff < limit - spent ? backoff : limit - spent;
        for (uint64_t i = 0; i < pauses; i++)
            cpu_pause();
        spent += pauses;
        if (__atomic_load_n(&section->state, __ATOMIC_RELAXED) == SECTION_FREE &&
            try_take(section)) {
            return 1;
        }
        if (backoff < SECTION_MAX_BACKOFF)
            backoff *= 2;
    }
    return 0;
}

/* A thread that wakes cannot know whether others still sleep, so it takes
 * the section marked contended, and its leave wakes the next one. */
static void sleep_take(LPCRITICAL_SECTION section)
{
    while (__atomic_exchange_n(&section->state, SECTION_CONTENDED, __ATOMIC_ACQUIRE) !=
           SECTION_FREE) {
        syscall(SYS_futex, &section->state, FUTEX_WAIT_PRIVATE, SECTION_CONTENDED, NULL, NULL, 0);
    }
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    section->state = SECTION_FREE;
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
    if (!try_take(section) && !spin_take(section))
        sleep_take(section);
    __atomic_store_n(&section->owner, self, __ATOMIC_RELAXED);
    section->recursion = 1;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    if (--section->recursion > 0)
        return;
    __atomic_store_n(&section->owner, 0, __ATOMIC_RELAXED);
    if (__atomic_exchange_n(&section->state, SECTION_FREE, __ATOMIC_RELEASE) == SECTION_CONTENDED) {
        syscall(SYS_futex, &section->state, FUTEX_WAKE_PRIVATE, 1, NULL, NULL, 0);
    }
}

DWORD WINAPI SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spin_count)
{
    return __atomic_exchange_n(&section->spin_count, spin_count, __ATOMIC_RELAXED);
}
