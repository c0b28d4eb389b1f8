// The size-class pools, ring compression, the general allocator and the
// memory report.
#include "core/str_pool.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/str.h"

void out_of_memory(size_t n) {
    static const char message[] = "calvorn: out of memory\n";
    (void)n;
    (void)!write(2, message, sizeof message - 1);
    abort();
}

namespace {

// The spans a class carved its blocks from, in no order until a give-back
// sorts them.  Kept in memory mapped for it, never in the pools themselves.
struct span_table {
    uint8_t** bases;
    int32_t count;
    int32_t capacity;
};

// The shared free list of a class is a stack of chains: a thread takes or
// gives a whole chain at once without walking it (the blocks of a cold
// chain would each cost a cache miss).
struct size_class {
    int32_t capacity;
    int32_t batch;
    cstring* chains;
    span_table spans;
    int32_t total;
};

constexpr int32_t header_size = sizeof(cstring);
constexpr int64_t large_granule = 32768;
constexpr int32_t refill_bytes = 8192;
// Blocks are carved from spans mapped from the kernel: 64 KiB, or one block
// of the classes from 64 KiB up.
constexpr int64_t span_floor = 65536;
// The classes from this one on (blocks of 1 MiB and more, a span each) are
// unmapped as soon as a block is released.
constexpr int first_returned_class = 14;

constexpr size_class make_class(int k) {
    int32_t block = int32_t{1} << (k + 6);
    return size_class{block - header_size, block < refill_bytes ? refill_bytes / block : 1, nullptr, {nullptr, 0, 0},
                      0};
}

constexpr int64_t span_bytes_of(int k) {
    int64_t block = int64_t{1} << (k + 6);
    return block < span_floor ? span_floor : block;
}

// Constant-initialised: usable before any static constructor runs.  The
// shared free lists, the span tables and the counters below are guarded by
// string_lock.
constinit size_class size_classes[size_class_count] = {
    make_class(0),  make_class(1),  make_class(2),  make_class(3),  make_class(4),  make_class(5),  make_class(6),
    make_class(7),  make_class(8),  make_class(9),  make_class(10), make_class(11), make_class(12), make_class(13),
    make_class(14), make_class(15), make_class(16), make_class(17), make_class(18), make_class(19), make_class(20),
};

constinit int32_t string_buffer_bytes = 0;
// Read without the lock by pool_bytes_in_use; written under it.
constinit std::atomic<uint64_t> malloc_bytes{0};
// Without pools every block is its own C-heap allocation: a thread adds its
// bytes here and moves them to malloc_bytes 64 KiB at a time (and when it
// reads the counter), so threads do not all write one counter per block.
constinit thread_local uint64_t unpooled_bytes_pending = 0;
constexpr uint64_t unpooled_bytes_flush = 65536;

void flush_unpooled_bytes() {
    if (unpooled_bytes_pending == 0) return;
    malloc_bytes.fetch_add(unpooled_bytes_pending, std::memory_order_relaxed);
    unpooled_bytes_pending = 0;
}
constinit uint64_t freed_bytes = 0;
constinit int32_t large_buffer_count = 0;
constinit int32_t quick_dump_counter = 1;

#ifdef CALVORN_POOLS
constexpr bool carve_batches = true;
#else
constexpr bool carve_batches = false;
#endif

void* heap_alloc(size_t n) {
    void* p = ::malloc(n);
    if (!p) out_of_memory(n);
    return p;
}

void init_block(cstring* b, int32_t capacity, str* owner) {
    b->owner.store(owner, std::memory_order_relaxed);
    b->refs.store(owner ? 1 : 0, std::memory_order_relaxed);
    b->capacity = capacity;
    b->flags.store(0, std::memory_order_relaxed);
    b->size_class = size_class_of(capacity);
}

// Caller holds string_lock: pushes a null-terminated chain of n blocks.
void push_chain(size_class& c, cstring* first, int32_t n) {
    first->chain_next() = c.chains;
    first->chain_length() = n;
    c.chains = first;
}

// Caller holds string_lock: the top chain of a class that has one.
cstring* pop_chain(size_class& c, int32_t& n) {
    cstring* first = c.chains;
    c.chains = first->chain_next();
    n = first->chain_length();
    return first;
}

void* map_bytes(size_t n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) out_of_memory(n);
    return p;
}

void unmap_bytes(void* p, size_t n) { munmap(p, n); }

void add_span(span_table& t, uint8_t* base) {
    if (t.count == t.capacity) {
        int32_t capacity = t.capacity == 0 ? 512 : 2 * t.capacity;
        auto* bases = static_cast<uint8_t**>(map_bytes(sizeof(uint8_t*) * static_cast<size_t>(capacity)));
        if (t.count > 0) memcpy(bases, t.bases, sizeof(uint8_t*) * static_cast<size_t>(t.count));
        if (t.bases) unmap_bytes(t.bases, sizeof(uint8_t*) * static_cast<size_t>(t.capacity));
        t.bases = bases;
        t.capacity = capacity;
    }
    t.bases[t.count++] = base;
}

// Carves a new span of class k into chains of a batch each on its shared
// list.  Caller holds string_lock.
void refill(int k) {
    size_class& c = size_classes[k];
    const int64_t block = int64_t{c.capacity} + header_size;
    const int64_t span = span_bytes_of(k);
    const auto n = static_cast<int32_t>(span / block);
    auto* base = static_cast<uint8_t*>(map_bytes(static_cast<size_t>(span)));
    add_span(c.spans, base);
    // Each chain linked in address order, the lowest chain on top.
    for (int32_t first = n - c.batch; first >= 0; first -= c.batch) {
        cstring* next = nullptr;
        for (int32_t i = first + c.batch - 1; i >= first; --i) {
            auto* b = reinterpret_cast<cstring*>(base + i * block);
            init_block(b, c.capacity, nullptr);
            b->free_next() = next;
            next = b;
        }
        push_chain(c, next, c.batch);
    }
    c.total += n;
    string_buffer_bytes += c.capacity * n;
    malloc_bytes.fetch_add(static_cast<uint64_t>(span), std::memory_order_relaxed);
}

cstring* header_of(const void* p) { return reinterpret_cast<cstring*>(const_cast<void*>(p)) - 1; }

// Per-thread free lists of the classes up to 128 KiB.  A thread takes a
// chain from the shared list when its own is empty and gives a batch back
// when it holds more than twice a batch, so a thread that only frees (a
// consumer of another thread's strings) passes its blocks on.  At thread
// exit every block goes back to the shared lists; a thread that allocates
// after that uses the shared lists directly.
constexpr int cached_classes = 12;

struct thread_cache {
    cstring* head[cached_classes];
    int32_t count[cached_classes];
    bool registered;
    bool gone;
};
constinit thread_local thread_cache pool_cache{};

// The threads that hold a list now (registered and not ended).  While
// locking is off the shared lists are taken without their lock, so a second
// one is a caller's fault that would corrupt them at random later: it is
// stopped at once with the reason.  A test's own threads switch locking on
// first, as start-up does before the server's threads.
constinit std::atomic<int32_t> cache_holders{0};

[[noreturn]] void unlocked_second_thread() {
    static const char message[] =
        "calvorn: a second thread takes string blocks while locking is off (locking_disabled): "
        "switch it on before the thread starts\n";
    (void)!write(2, message, sizeof message - 1);
    abort();
}

constexpr int32_t cache_limit(int k) { return 2 * (make_class(k).batch < 2 ? 2 : make_class(k).batch); }
constexpr int32_t cache_limits[cached_classes] = {
    cache_limit(0), cache_limit(1), cache_limit(2), cache_limit(3), cache_limit(4),  cache_limit(5),
    cache_limit(6), cache_limit(7), cache_limit(8), cache_limit(9), cache_limit(10), cache_limit(11),
};

void flush_pool_cache(void*) {
    thread_cache& tc = pool_cache;
    string_lock.lock("release_cstring", 2);
    for (int k = 0; k < cached_classes; ++k) {
        if (tc.head[k]) push_chain(size_classes[k], tc.head[k], tc.count[k]);
        tc.head[k] = nullptr;
        // A full list: every later give takes the slow path, which sees
        // `gone`.
        tc.count[k] = INT32_MAX;
    }
    tc.gone = true;
    string_lock.unlock("release_cstring", 2);
    cache_holders.fetch_sub(1, std::memory_order_relaxed);
}

pthread_key_t pool_cache_key;
pthread_once_t pool_cache_key_once = PTHREAD_ONCE_INIT;
void make_pool_cache_key() { pthread_key_create(&pool_cache_key, flush_pool_cache); }

// Fills the thread's empty list of class k with a chain from the shared
// list.  False when the thread has no cache (it is ending).
bool fill_pool_cache(thread_cache& tc, int k) {
    if (tc.gone) return false;
    if (!tc.registered) {
        tc.registered = true;
        if (cache_holders.fetch_add(1, std::memory_order_relaxed) > 0 && locking_disabled) unlocked_second_thread();
        pthread_once(&pool_cache_key_once, make_pool_cache_key);
        pthread_setspecific(pool_cache_key, &tc);
    }
    size_class& c = size_classes[k];
    string_lock.lock("get_cstring_static", 1);
    if (!c.chains) refill(k);
    tc.head[k] = pop_chain(c, tc.count[k]);
    string_lock.unlock("get_cstring_static", 1);
    return true;
}

// Gives the newest blocks of the thread's list of class k, a batch of them,
// back to the shared list as one chain; the walk meets blocks just released.
void trim_pool_cache(thread_cache& tc, int k) {
    int32_t n = make_class(k).batch;
    cstring* first = tc.head[k];
    cstring* last = first;
    for (int32_t i = 1; i < n; ++i) last = last->free_next();
    tc.head[k] = last->free_next();
    tc.count[k] -= n;
    last->free_next() = nullptr;
    string_lock.lock("release_cstring", 3);
    push_chain(size_classes[k], first, n);
    string_lock.unlock("release_cstring", 3);
}

void set_block_taken(cstring* b, int32_t capacity, str* owner) {
    b->owner.store(owner, std::memory_order_relaxed);
    b->refs.store(owner ? 1 : 0, std::memory_order_relaxed);
    b->capacity = capacity;
    b->flags.store(0, std::memory_order_relaxed);
}

// The shared-list paths of take_pooled and give_pooled, out of line so
// that the common paths stay small where they are inlined.
[[gnu::noinline]] cstring* take_pooled_slow(int k, str* owner);
[[gnu::noinline]] void give_pooled_slow(int k, cstring* b);

// The head of the thread's list of class k (below cached_classes), or null
// when that list is empty.
[[gnu::always_inline]] inline cstring* take_cached(int k, str* owner) {
    thread_cache& tc = pool_cache;
    cstring* b = tc.head[k];
    if (!b) [[unlikely]]
        return nullptr;
    cstring* next = b->free_next();
    tc.head[k] = next;
    --tc.count[k];
    // The next take reads the next block's link: a block that has gone cold
    // would cost a cache miss then, so it is fetched now.
    if (next) __builtin_prefetch(next->text(), 1);
    set_block_taken(b, (int32_t{64} << k) - header_size, owner);
    return b;
}

[[gnu::always_inline]] inline cstring* take_pooled(int k, str* owner) {
    if (k < cached_classes) {
        if (cstring* b = take_cached(k, owner)) return b;
    }
    return take_pooled_slow(k, owner);
}

cstring* take_pooled_slow(int k, str* owner) {
    if (k < cached_classes && fill_pool_cache(pool_cache, k)) return take_cached(k, owner);
    size_class& c = size_classes[k];
    string_lock.lock("get_cstring_static", 2);
    if (!c.chains) refill(k);
    int32_t n = 0;
    cstring* b = pop_chain(c, n);
    if (n > 1) push_chain(c, b->free_next(), n - 1);
    string_lock.unlock("get_cstring_static", 2);
    set_block_taken(b, c.capacity, owner);
    return b;
}

[[gnu::always_inline]] inline void give_pooled(int k, cstring* b) {
    b->owner.store(nullptr, std::memory_order_relaxed);
    b->refs.store(0, std::memory_order_relaxed);
    if (k < cached_classes) {
        thread_cache& tc = pool_cache;
        if (tc.count[k] < cache_limits[k]) [[likely]] {
            b->free_next() = tc.head[k];
            tc.head[k] = b;
            ++tc.count[k];
            return;
        }
    }
    give_pooled_slow(k, b);
}

// Unmaps a block of a returned class (a span of its own), taking its span
// out of the class's table first.
void unmap_block(int k, cstring* b) {
    size_class& c = size_classes[k];
    span_table& t = c.spans;
    const int64_t block = int64_t{c.capacity} + header_size;
    string_lock.lock("release_cstring", 5);
    uint8_t** end = t.bases + t.count;
    uint8_t** at = std::find(t.bases, end, reinterpret_cast<uint8_t*>(b));
    if (at != end) *at = t.bases[--t.count];
    --c.total;
    string_buffer_bytes -= c.capacity;
    malloc_bytes.fetch_sub(static_cast<uint64_t>(block), std::memory_order_relaxed);
    freed_bytes += static_cast<uint64_t>(block);
    string_lock.unlock("release_cstring", 5);
    unmap_bytes(b, static_cast<size_t>(block));
}

// A full thread list gives a batch back; a thread past its end, or a class
// without thread lists, gives to the shared list; a block of a returned
// class goes back to the system.
void give_pooled_slow(int k, cstring* b) {
    if (k >= first_returned_class) return unmap_block(k, b);
    if (k < cached_classes) {
        thread_cache& tc = pool_cache;
        if (!tc.gone) {
            b->free_next() = tc.head[k];
            tc.head[k] = b;
            if (++tc.count[k] > cache_limits[k]) trim_pool_cache(tc, k);
            return;
        }
    }
    b->free_next() = nullptr;
    string_lock.lock("release_cstring", 4);
    push_chain(size_classes[k], b, 1);
    string_lock.unlock("release_cstring", 4);
}

// The span that holds the block, in a table sorted by base.
int32_t span_index(const span_table& t, const cstring* b) {
    auto* at = reinterpret_cast<uint8_t*>(const_cast<cstring*>(b));
    return static_cast<int32_t>(std::upper_bound(t.bases, t.bases + t.count, at) - t.bases) - 1;
}

// Unmaps the spans of class k whose blocks all lie on its shared list and
// keeps the other free blocks there, a batch per chain.  Returns the bytes
// given back.  The blocks on the threads' own lists stay where they are:
// their spans are not idle.
int64_t give_back_class(int k) {
    size_class& c = size_classes[k];
    const int64_t block = int64_t{c.capacity} + header_size;
    const int64_t span = span_bytes_of(k);
    const auto per_span = static_cast<int32_t>(span / block);
    span_table& t = c.spans;
    string_lock.lock("give_back_idle_blocks", 1);
    // A first look that reads one block per chain.
    int64_t free_blocks = 0;
    for (cstring* chain = c.chains; chain; chain = chain->chain_next()) free_blocks += chain->chain_length();
    if (free_blocks < per_span) {
        string_lock.unlock("give_back_idle_blocks", 1);
        return 0;
    }
    std::sort(t.bases, t.bases + t.count);
    // The free blocks of each span, then the bases of the idle ones.
    const size_t scratch_bytes = (sizeof(int32_t) + sizeof(uint8_t*)) * static_cast<size_t>(t.count) + sizeof(int32_t);
    void* scratch = map_bytes(scratch_bytes);
    auto* free_in = static_cast<int32_t*>(scratch);
    auto* idle = reinterpret_cast<uint8_t**>(free_in + t.count + (t.count & 1));
    for (cstring* chain = c.chains; chain; chain = chain->chain_next()) {
        cstring* b = chain;
        for (int32_t i = chain->chain_length(); i > 0; --i, b = b->free_next()) ++free_in[span_index(t, b)];
    }
    int32_t idle_count = 0;
    for (int32_t i = 0; i < t.count; ++i)
        if (free_in[i] == per_span) ++idle_count;
    if (idle_count > 0) {
        cstring* chains = c.chains;
        c.chains = nullptr;
        cstring* run = nullptr;
        int32_t run_length = 0;
        while (chains) {
            cstring* next_chain = chains->chain_next();
            cstring* b = chains;
            for (int32_t i = chains->chain_length(); i > 0; --i) {
                cstring* next = b->free_next();
                if (free_in[span_index(t, b)] != per_span) {
                    b->free_next() = run;
                    run = b;
                    if (++run_length == c.batch) {
                        push_chain(c, run, run_length);
                        run = nullptr;
                        run_length = 0;
                    }
                }
                b = next;
            }
            chains = next_chain;
        }
        if (run) push_chain(c, run, run_length);
        int32_t kept = 0;
        idle_count = 0;
        for (int32_t i = 0; i < t.count; ++i) {
            if (free_in[i] == per_span)
                idle[idle_count++] = t.bases[i];
            else
                t.bases[kept++] = t.bases[i];
        }
        t.count = kept;
        c.total -= idle_count * per_span;
        string_buffer_bytes -= c.capacity * per_span * idle_count;
        malloc_bytes.fetch_sub(static_cast<uint64_t>(span * idle_count), std::memory_order_relaxed);
        freed_bytes += static_cast<uint64_t>(span * idle_count);
    }
    string_lock.unlock("give_back_idle_blocks", 1);
    for (int32_t i = 0; i < idle_count; ++i) unmap_bytes(idle[i], static_cast<size_t>(span));
    unmap_bytes(scratch, scratch_bytes);
    return span * idle_count;
}

}  // namespace

int64_t give_back_idle_blocks() {
    if (!carve_batches) return 0;
    int64_t given = 0;
    for (int k = 0; k < size_class_count; ++k) given += give_back_class(k);
    return given;
}

int size_class_of(int64_t n) {
    constexpr int64_t smallest = make_class(0).capacity;
    constexpr int64_t largest = make_class(size_class_count - 1).capacity;
    if (n <= smallest) return 0;
    if (n > largest) return size_class_count;
    // capacity(k) = 2^(k+6) - 32 >= n  <=>  k + 6 >= bit width of n + 31
    return std::bit_width(static_cast<uint64_t>(n + header_size - 1)) - 6;
}

int32_t size_class_capacity(int k) { return size_classes[k].capacity; }

bool pools_enabled() { return carve_batches; }

cstring* get_cstring_static(int64_t n, str* owner) {
    int k = size_class_of(n);
    if (k < size_class_count) {
        if (carve_batches) return take_pooled(k, owner);
        int32_t capacity = size_classes[k].capacity;
        auto* b = static_cast<cstring*>(heap_alloc(static_cast<size_t>(capacity) + header_size));
        init_block(b, capacity, owner);
        unpooled_bytes_pending += static_cast<uint64_t>(capacity) + header_size;
        if (unpooled_bytes_pending >= unpooled_bytes_flush) flush_unpooled_bytes();
        return b;
    }
    int64_t size = (n + large_granule - 1) / large_granule * large_granule;
    // The capacity field is 32 bits: a larger block could not be given back.
    if (size > INT32_MAX) out_of_memory(static_cast<size_t>(n));
    auto* b = static_cast<cstring*>(heap_alloc(static_cast<size_t>(size) + header_size));
    init_block(b, static_cast<int32_t>(size), owner);
    string_lock.lock("get_cstring_static", 3);
    ++large_buffer_count;
    string_buffer_bytes += static_cast<int32_t>(size);
    malloc_bytes.fetch_add(static_cast<uint64_t>(size) + header_size, std::memory_order_relaxed);
    string_lock.unlock("get_cstring_static", 3);
    return b;
}

void release_cstring(cstring* b) {
    int k = b->size_class;
    if (k < size_class_count) {
        if (carve_batches)
            give_pooled(k, b);
        else
            ::free(b);
        return;
    }
    string_lock.lock("release_cstring", 1);
    string_buffer_bytes -= b->capacity;
    freed_bytes += static_cast<uint64_t>(b->capacity) + header_size;
    --large_buffer_count;
    string_lock.unlock("release_cstring", 1);
    ::free(b);
}

// The paths of str that take and give blocks live here, beside the pools,
// so that the thread-cache paths are inlined into them.

// The owner of a block names a live user or is null.  It is recorded only
// while the process is single-threaded (the only time a block is compressed)
// and cleared by its string when that lets go, in any mode.
void str::share() {
    buffer_->refs.fetch_add(1, std::memory_order_relaxed);
    if (locking_disabled) buffer_->owner.store(this, std::memory_order_relaxed);
}

// The common private copy takes a block from the thread's list and ends in
// a tail call of memcpy, so it saves no registers; the rest is out of line.
void str::share_or_copy_fields(cstring* buffer, int32_t start, int32_t end) {
    int len = end - start;
    if (locking_disabled || len > str_private_copy_limit || len == 0) return share();
    static_assert(str_private_copy_limit <= (int32_t{64} << (cached_classes - 1)) - header_size);
    cstring* b = carve_batches ? take_cached(size_class_of(len), this) : nullptr;
    if (!b) [[unlikely]]
        return copy_to_own_block();
    const uint8_t* from = buffer->text() + start;
    buffer_ = b;
    start_ = 0;
    end_ = len;
    memcpy(b->text(), from, static_cast<size_t>(len));
}

void str::copy_to_own_block() {
    int len = end_ - start_;
    const uint8_t* from = buffer_->text() + start_;
    buffer_ = carve_batches ? take_pooled(size_class_of(len), this) : get_cstring_static(len, this);
    start_ = 0;
    end_ = len;
    memcpy(buffer_->text(), from, static_cast<size_t>(len));
}

void str::release_block(cstring* b) {
    // A single user can't be joined by another thread: no other string
    // holds the block to copy from.
    if (b->refs.load(std::memory_order_acquire) == 1) {
        int k = b->size_class;
        if (carve_batches && k < size_class_count)
            give_pooled(k, b);
        else
            release_cstring(b);
        return;
    }
    str* self = this;
    if (b->owner.load(std::memory_order_relaxed) == self)
        b->owner.compare_exchange_strong(self, nullptr, std::memory_order_relaxed);
    int32_t before = b->refs.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        release_cstring(b);
    } else if (before == 2 && locking_disabled) {
        str* survivor = b->owner.load(std::memory_order_relaxed);
        if (survivor) compress_survivor(*survivor);
    }
}

// Moves the text of the last user of a block into a smaller block.  Another
// thread may read a string at any moment without a lock, and a move changes
// that string's buffer and offsets under it; so blocks are compressed only
// while the process is single-threaded (start-up, when the database is
// loaded).  Afterwards a block keeps its size until its last user lets go.
void compress_survivor(str& m) {
    if (!locking_disabled) return;
    cstring* block = m.buffer_;
    if (!block || (block->flags.load(std::memory_order_relaxed) & block_handed_out)) return;
    int k = size_class_of(block->capacity);
    if (k == 0) return;
    int32_t limit = size_classes[(k < size_class_count ? k : size_class_count) - 1].capacity;
    int lo = m.start_, hi = m.end_;
    if (hi - lo > limit) return;
    cstring* fresh = get_cstring_static(hi - lo, &m);
    memcpy(fresh->text(), block->text() + lo, static_cast<size_t>(hi - lo));
    release_cstring(block);
    m.buffer_ = fresh;
    m.start_ -= lo;
    m.end_ -= lo;
}

void* str::malloc(size_t n) {
    if (n == 0) return nullptr;
    if (n > static_cast<size_t>(INT64_MAX / 2)) out_of_memory(n);
    cstring* b = get_cstring_static(static_cast<int64_t>(n), nullptr);
    b->flags.store(block_handed_out | block_general, std::memory_order_relaxed);
    return b->text();
}

void str::free(void* p) {
    if (!p) return;
    release_cstring(header_of(p));
}

void* str::realloc(void* p, size_t n) {
    if (!p) return str::malloc(n);
    if (n == 0) {
        str::free(p);
        return nullptr;
    }
    cstring* b = header_of(p);
    size_t recorded = static_cast<size_t>(b->capacity);
    int k_old = size_class_of(static_cast<int64_t>(recorded));
    int k_new = size_class_of(static_cast<int64_t>(n));
    if (k_old == k_new && k_new < size_class_count && carve_batches) {
        b->capacity = static_cast<int32_t>(n);
        return p;
    }
    void* fresh = str::malloc(n);
    memcpy(fresh, p, recorded < n ? recorded : n);
    str::free(p);
    return fresh;
}

size_t str::block_size(const void* p) { return p ? static_cast<size_t>(header_of(p)->capacity) : 0; }

namespace {
// The report text; caller holds string_lock.  Built in a plain buffer
// because the lock holder may be the allocator itself.
int meminfo_text(char* out, size_t size) {
    int64_t sum = 0;
    for (const size_class& c : size_classes) sum += int64_t{c.capacity} * c.total;
    int n = snprintf(out, size, "%lld:", static_cast<long long>(sum));
    for (const size_class& c : size_classes)
        n += snprintf(out + n, size - static_cast<size_t>(n), " %d/%d", c.capacity, c.total);
    n += snprintf(out + n, size - static_cast<size_t>(n), " %d", large_buffer_count);
    return n;
}

constexpr size_t meminfo_size = 1024;

// Dumps hold every live string, secrets included: owner-only, also when a
// file of that name was there before.
bool write_whole(const char* path, const void* data, size_t n) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    fchmod(fd, 0600);
    const auto* p = static_cast<const uint8_t*>(data);
    bool ok = true;
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    close(fd);
    return ok;
}
void make_dump_folder() {
    mkdir("dump", 0700);
    chmod("dump", 0700);
}
}  // namespace

str str::get_meminfo() {
    char text[meminfo_size];
    string_lock.lock("get_meminfo", 1);
    int n = meminfo_text(text, sizeof text);
    string_lock.unlock("get_meminfo", 1);
    return str(text, n);
}

void dump_everything() {
    char text[meminfo_size];
    string_lock.lock("dump_everything", 1);
    int n = meminfo_text(text, sizeof text);
    string_lock.unlock("dump_everything", 2);
    // The report goes through write_file outside the string lock: a failed
    // write logs, and log_lock must never be taken under the string lock.
    make_dump_folder();
    write_file_mode(str(text, n), str("dump/info.txt"), 0600);
    string_lock.lock("dump_everything", 3);
    for (int k = 0; k < size_class_count; ++k) {
        const size_class& c = size_classes[k];
        const int64_t block = int64_t{c.capacity} + header_size;
        const int64_t per_span = span_bytes_of(k) / block;
        for (int64_t i = 0; i < int64_t{c.spans.count} * per_span; ++i) {
            auto* b = reinterpret_cast<cstring*>(c.spans.bases[i / per_span] + i % per_span * block);
            // Blocks of strings only; their users are counted, not known, so
            // the span named is the whole text area.
            int members = b->refs.load(std::memory_order_acquire);
            if (members <= 0) continue;
            char name[96];
            snprintf(name, sizeof name, "dump/s%p-%02d-%03d-%03d.bin", static_cast<void*>(b), members, 0, b->capacity);
            write_whole(name, b->text(), static_cast<size_t>(b->capacity));
        }
    }
    string_lock.unlock("dump_everything", 4);
}

void quick_dump() {
    string_lock.lock("quick_dump", 1);
    char text[meminfo_size];
    int n = meminfo_text(text, sizeof text);
    char name[64];
    snprintf(name, sizeof name, "dump/quickinfo_%d.txt", quick_dump_counter);
    make_dump_folder();
    write_whole(name, text, static_cast<size_t>(n));
    ++quick_dump_counter;
    string_lock.unlock("quick_dump", 1);
}

int32_t string_memory_bytes() {
    string_lock.lock("string_memory_bytes", 1);
    int32_t v = string_buffer_bytes;
    string_lock.unlock("string_memory_bytes", 1);
    return v;
}

uint64_t malloc_bytes_total() {
    flush_unpooled_bytes();
    string_lock.lock("malloc_bytes_total", 1);
    uint64_t v = malloc_bytes.load(std::memory_order_relaxed);
    string_lock.unlock("malloc_bytes_total", 1);
    return v;
}

uint64_t pool_bytes_in_use() {
    flush_unpooled_bytes();
    return malloc_bytes.load(std::memory_order_relaxed);
}

uint64_t freed_bytes_total() {
    string_lock.lock("freed_bytes_total", 1);
    uint64_t v = freed_bytes;
    string_lock.unlock("freed_bytes_total", 1);
    return v;
}

int32_t large_buffer_count_now() {
    string_lock.lock("large_buffer_count_now", 1);
    int32_t v = large_buffer_count;
    string_lock.unlock("large_buffer_count_now", 1);
    return v;
}

void get_buffer_count(int k, int64_t& size, int32_t& count) {
    if (k < 0) k = 0;
    if (k > size_class_count - 1) k = size_class_count - 1;
    string_lock.lock("get_buffer_count", 1);
    size = int64_t{size_classes[k].capacity} + 96;
    count = size_classes[k].total;
    string_lock.unlock("get_buffer_count", 1);
}

void get_other_count(int32_t& count) {
    string_lock.lock("get_other_count", 1);
    count = large_buffer_count;
    string_lock.unlock("get_other_count", 1);
}
