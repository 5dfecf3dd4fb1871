#include <windows.h>

#include <pthread.h>

#include "memory.h"

/* Windows cannot report a failed initialisation, so a section whose mutex
 * could not be allocated uses this one: coarser, but still exclusive. */
static pthread_mutex_t fallback_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

static pthread_mutex_t* section_mutex(LPCRITICAL_SECTION section) {
    return section->impl != NULL ? (pthread_mutex_t*)section->impl : &fallback_mutex;
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->spin_count = 0;
    section->impl = NULL;
    pthread_mutex_t* mutex = w32p_alloc(sizeof *mutex);
    if (mutex == NULL) return;
    /* Recursive: the owner of a critical section may enter it again. */
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (pthread_mutex_init(mutex, &attributes) == 0) {
        section->impl = mutex;
    } else {
        w32p_free(mutex);
    }
    pthread_mutexattr_destroy(&attributes);
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
    if (section->impl == NULL) return;
    pthread_mutex_destroy(section->impl);
    w32p_free(section->impl);
    section->impl = NULL;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_lock(section_mutex(section));
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_unlock(section_mutex(section));
}

/* The count is kept for callers that read it back; the mutex spins as the
 * C library decides. */
DWORD WINAPI SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spin_count) {
    DWORD previous = section->spin_count;
    section->spin_count = spin_count;
    return previous;
}
