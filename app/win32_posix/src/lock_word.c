#include "lock_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "one_thread.h"

#define LOCK_HELD 1
#define LOCK_CONTENDED 2 /* held, and a taker may sleep on the word */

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

static int try_take(int32_t* word)
{
    int32_t expected = W32P_LOCK_FREE;
    return __atomic_compare_exchange_n(word, &expected, LOCK_HELD, 0, __ATOMIC_ACQUIRE,
                                       __ATOMIC_RELAXED);
}

/* The pauses spent waiting are counted whatever the back-off, so that they
 * bound the time spun. */
static int spin_take(int32_t* word, uint64_t limit)
{
    uint64_t spent = 0;
    uint64_t backoff = LOCK_MIN_BACKOFF;
    while (spent < limit) {
        uint64_t pauses = backoff < limit - spent ? backoff : limit - spent;
        for (uint64_t i = 0; i < pauses; i++)
            cpu_pause();
        spent += pauses;
        if (__atomic_load_n(word, __ATOMIC_RELAXED) == W32P_LOCK_FREE && try_take(word))
            return 1;
        if (backoff < LOCK_MAX_BACKOFF)
            backoff *= 2;
    }
    return 0;
}

/* A taker that wakes cannot know whether others still sleep, so it takes
 * the lock marked contended, and its give wakes the next one. */
static void sleep_take(int32_t* word)
{
    while (__atomic_exchange_n(word, LOCK_CONTENDED, __ATOMIC_ACQUIRE) != W32P_LOCK_FREE)
        syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, LOCK_CONTENDED, NULL, NULL, 0);
}

void w32p_lock_take(int32_t* word, uint64_t spin_pauses)
{
    if (w32p_one_thread()) {
        *word = LOCK_HELD;
        return;
    }
    if (!try_take(word) && !spin_take(word, spin_pauses))
        sleep_take(word);
}

void w32p_lock_give(int32_t* word)
{
    if (w32p_one_thread()) {
        *word = W32P_LOCK_FREE;
        return;
    }
    if (__atomic_exchange_n(word, W32P_LOCK_FREE, __ATOMIC_RELEASE) == LOCK_CONTENDED)
        syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, NULL, NULL, 0);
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
        *fork_words[i] = W32P_LOCK_FREE;
}
