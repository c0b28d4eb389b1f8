#include "core/random.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Straight from the kernel: large requests (keys) and the refills below.
void fill_random(void* buffer, size_t count) {
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = getrandom(p + done, count - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Without a random source no key or token can be made safely.
            perror("getrandom");
            abort();
        }
        done += static_cast<size_t>(n);
    }
}

// Each thread keeps a reserve of kernel random bytes and hands small
// requests out of it, so that a nonce, a tag or a pick costs no system call
// of its own (a REGISTER needs dozens).  A byte handed out is wiped from the
// reserve at once.  A fork copies the forking thread's reserve into the
// child, which must not hand out the parent's bytes again: the child
// handler moves the generation on and every reserve of an older one is
// thrown away before its next use.
constexpr size_t reserve_size = 256;
constexpr size_t reserve_request_limit = 64;

struct random_reserve {
    uint8_t bytes[reserve_size];
    size_t next;  // first unused byte; reserve_size when empty
    uint32_t generation;
};
constinit thread_local random_reserve reserve{{}, reserve_size, 0};

// Starts at 1, so that a reserve never filled (generation 0) is refilled.
constinit std::atomic<uint32_t> fork_generation{1};
pthread_once_t fork_handler_once = PTHREAD_ONCE_INIT;
void after_fork_in_child() { fork_generation.fetch_add(1, std::memory_order_relaxed); }
void install_fork_handler() { pthread_atfork(nullptr, nullptr, after_fork_in_child); }

void take_random(void* out, size_t count) {
    if (count > reserve_request_limit) {
        fill_random(out, count);
        return;
    }
    random_reserve& r = reserve;
    uint32_t generation = fork_generation.load(std::memory_order_relaxed);
    if (r.generation != generation || reserve_size - r.next < count) {
        pthread_once(&fork_handler_once, install_fork_handler);
        fill_random(r.bytes, reserve_size);
        r.next = 0;
        r.generation = generation;
    }
    memcpy(out, r.bytes + r.next, count);
    explicit_bzero(r.bytes + r.next, count);
    r.next += count;
}

uint32_t random_u32() {
    uint32_t v;
    take_random(&v, sizeof v);
    return v;
}

// Uniform in [0, bound) for bound >= 1: values of the last, incomplete
// stretch of `bound` are drawn again.
uint32_t random_below(uint32_t bound) {
    uint32_t limit = UINT32_MAX - UINT32_MAX % bound;  // a multiple of bound
    for (;;) {
        uint32_t v = random_u32();
        if (v < limit || limit == 0) return v % bound;
    }
}
}  // namespace

str random_bytes(int count) {
    if (count <= 0) return str();
    str out(nullptr, count);
    take_random(out.c_str_writable(), static_cast<size_t>(count));
    return out;
}

int32_t random_int() { return static_cast<int32_t>(random_u32() & 0x7FFFFFFF); }

int32_t random_range(int32_t low, int32_t high) {
    if (high <= low) return low;
    uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(high) - low);
    return static_cast<int32_t>(static_cast<int64_t>(low) + random_below(span));
}

namespace {
// `count` characters of the first `size` characters of `alphabet` (size at
// most 256), every one equally likely: one kernel call for the whole text,
// bytes of the last incomplete stretch of `size` are drawn again.
str random_text(const char* alphabet, int size, int count) {
    if (count <= 0) return str();
    str out(nullptr, count);
    char* o = out.c_str_writable();
    int limit = 256 - 256 % size;  // a multiple of size
    uint8_t pool[256];
    int have = 0, next = 0;
    for (int i = 0; i < count;) {
        if (next == have) {
            have = count - i < static_cast<int>(sizeof pool) ? count - i + 8 : static_cast<int>(sizeof pool);
            take_random(pool, static_cast<size_t>(have));
            next = 0;
        }
        uint8_t b = pool[next++];
        if (b < limit) o[i++] = alphabet[b % size];
    }
    explicit_bzero(pool, static_cast<size_t>(have));
    return out;
}

constexpr char token_alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
}  // namespace

str random_alnum(int count) { return random_text(token_alphabet, 36, count); }

str random_hex(int count) { return random_text(token_alphabet, 16, count); }

str random_token16() { return random_text(token_alphabet, 62, 16); }

str random_digits10() { return random_text(token_alphabet, 10, 10); }
