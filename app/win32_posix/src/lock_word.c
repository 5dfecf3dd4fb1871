#include "lock_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "one_thread.h"

/* The word: whether the lock is held, whether a give has woken a sleeper
 * that has not yet taken the lock or gone back to sleep, and how many
 * takers sleep on it (counted in steps of LOCK_SLEEPER). */
#define LOCK_HELD 1
#define LOCK_WAKING 2
#define LOCK_SLEEPER 4

/* Every look at the word by a taker takes its cache line away from the
 * holder, and one that finds the lock free between two takes of the same
 * holder moves it to another core; both cost far more than the short work
 * the lock guards. So a taker pauses long before its first look, and twice
 * as long after each look that fails, up to a bound. */
#define LOCK_MIN_BACKOFF 256u
#define LOCK_MAX_BACKOFF 512u

static void cpu_pause(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

/* A processor that guesses, during the pauses, that they are over runs the
 * look after them in the shadow of the guess: the guess is undone, but the
 * word's line has left the holder all the same. How often the end of the
 * loop is guessed wrong hangs on where the link places it. A fence after
 * the pauses lets nothing after it start before they have really ended. */
static void speculation_fence(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ __volatile__("lfence" ::: "memory");
#endif
}

/* Takes the lock while it is seen free. A sleeper that takes it counts
 * itself out and ends any waking: it is awake now. */
static int take_free(int32_t* word, int32_t seen, int sleeper)
{
    while ((seen & LOCK_HELD) == 0) {
        int32_t taken = sleeper ? ((seen - LOCK_SLEEPER) & ~LOCK_WAKING) | LOCK_HELD
                                : seen | LOCK_HELD;
        if (__atomic_compare_exchange_n(word, &seen, taken, 0, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED)) {
            return 1;
        }
    }
    return 0;
}

/* Takers that began to wait together would look together, after the same
 * pauses each time, and pass the lock round among themselves instead of
 * leaving it with its holder. So each wait is lengthened by up to as much
 * again, as a number of the thread's own chooses; the back-off is a power
 * of two. */
static _Thread_local uint32_t spread_state __attribute__((tls_model("initial-exec")));

static uint64_t spread(uint64_t backoff)
{
    uint32_t x = spread_state;
    if (x == 0)
        x = (uint32_t)(((uintptr_t)&spread_state * 0x9e3779b97f4a7c15ull) >> 32) | 1u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    spread_state = x;
    return backoff + (x & (backoff - 1));
}

/* The pauses spent waiting are counted whatever the back-off, so that they
 * bound the time spun. */
static int spin_take(int32_t* word, uint64_t limit, int sleeper)
{
    uint64_t spent = 0;
    uint64_t backoff = LOCK_MIN_BACKOFF;
    while (spent < limit) {
        uint64_t wait = spread(backoff);
        uint64_t pauses = wait < limit - spent ? wait : limit - spent;
        for (uint64_t i = 0; i < pauses; i++)
            cpu_pause();
        speculation_fence();
        spent += pauses;
        if (take_free(word, __atomic_load_n(word, __ATOMIC_RELAXED), sleeper))
            return 1;
        if (backoff < LOCK_MAX_BACKOFF)
            backoff *= 2;
    }
    return 0;
}

/* A sleeper that wakes spins again before it sleeps again. Only one woken
 * sleeper is ever on its way (LOCK_WAKING): a give while it is wakes
 * nobody, so that a lock handed round among spinners never makes each give
 * a system call, as it would if every give woke one of those that once
 * gave up spinning. A sleeper never goes to sleep with the waking still
 * set, lest the next give find it set and wake nobody. */
static __attribute__((noinline)) void sleep_take(int32_t* word, uint64_t spin_pauses)
{
    __atomic_fetch_add(word, LOCK_SLEEPER, __ATOMIC_RELAXED);
    int woken = 0;
    for (;;) {
        int32_t seen = __atomic_load_n(word, __ATOMIC_RELAXED);
        if (take_free(word, seen, 1))
            return;
        if (woken) {
            woken = 0;
            if (spin_take(word, spin_pauses, 1))
                return;
            continue;
        }
        if ((seen & LOCK_WAKING) != 0) {
            if (!__atomic_compare_exchange_n(word, &seen, seen & ~LOCK_WAKING, 0, __ATOMIC_RELAXED,
                                             __ATOMIC_RELAXED)) {
                continue;
            }
            seen &= ~LOCK_WAKING;
        }
        syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, seen, NULL, NULL, 0);
        woken = 1;
    }
}

void w32p_lock_take(int32_t* word, uint64_t spin_pauses)
{
    if (w32p_one_thread()) {
        *word = LOCK_HELD;
        return;
    }
    if (!take_free(word, W32P_LOCK_FREE, 0) && !spin_take(word, spin_pauses, 0))
        sleep_take(word, spin_pauses);
}

/* Wakes a sleeper when there is one, none is on its way, and nobody has
 * taken the lock meanwhile (whose give will look again). */
void w32p_lock_give(int32_t* word)
{
    if (w32p_one_thread()) {
        *word = W32P_LOCK_FREE;
        return;
    }
    int32_t seen = __atomic_and_fetch(word, ~LOCK_HELD, __ATOMIC_RELEASE);
    while (seen >= LOCK_SLEEPER && (seen & (LOCK_HELD | LOCK_WAKING)) == 0) {
        if (__atomic_compare_exchange_n(word, &seen, seen | LOCK_WAKING, 0, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED)) {
            syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, NULL, NULL, 0);
            return;
        }
    }
}

void w32p_lock_reset_in_child(int32_t* word, int held)
{
    __atomic_store_n(word, held ? LOCK_HELD : W32P_LOCK_FREE, __ATOMIC_RELAXED);
}

#define LOCK_FORK_WORDS_MAX 4

static int32_t* fork_words[LOCK_FORK_WORDS_MAX];
static int fork_word_count;

void w32p_lock_across_fork(int32_t* word)
{
    if (fork_word_count < LOCK_FORK_WORDS_MAX)
        fork_words[fork_word_count++] = word;
}

void w32p_lock_fork_prepare(void)
{
    for (int i = 0; i < fork_word_count; i++)
        w32p_lock_take(fork_words[i], W32P_LOCK_TABLE_SPINS);
}

void w32p_lock_fork_parent(void)
{
    for (int i = fork_word_count - 1; i >= 0; i--)
        w32p_lock_give(fork_words[i]);
}

/* Nobody else is left to wake, and the word is the child's copy. */
void w32p_lock_fork_child(void)
{
    for (int i = fork_word_count - 1; i >= 0; i--)
        w32p_lock_reset_in_child(fork_words[i], 0);
}
