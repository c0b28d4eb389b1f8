#include "core/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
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

uint32_t random_u32() {
    uint32_t v;
    fill_random(&v, sizeof v);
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
    fill_random(out.c_str_writable(), static_cast<size_t>(count));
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
            fill_random(pool, static_cast<size_t>(have));
            next = 0;
        }
        uint8_t b = pool[next++];
        if (b < limit) o[i++] = alphabet[b % size];
    }
    return out;
}

constexpr char token_alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
}  // namespace

str random_alnum(int count) { return random_text(token_alphabet, 36, count); }

str random_token16() { return random_text(token_alphabet, 62, 16); }

str random_digits10() { return random_text(token_alphabet, 10, 10); }
