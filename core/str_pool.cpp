// The size-class pools, ring compression, the general allocator and the
// memory report.
#include "core/str_pool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/str.h"

namespace {

struct size_class {
    int32_t capacity;
    int32_t batch;
    cstring* free_head;
    cstring* all_head;
    int32_t total;
};

constexpr int32_t header_size = sizeof(cstring);
constexpr int64_t large_granule = 32768;
constexpr int32_t refill_bytes = 8192;

constexpr size_class make_class(int k) {
    int32_t block = int32_t{1} << (k + 6);
    return size_class{block - header_size, block < refill_bytes ? refill_bytes / block : 1, nullptr, nullptr, 0};
}

// Constant-initialised: usable before any static constructor runs.
constinit size_class size_classes[size_class_count] = {
    make_class(0),  make_class(1),  make_class(2),  make_class(3),  make_class(4),  make_class(5),  make_class(6),
    make_class(7),  make_class(8),  make_class(9),  make_class(10), make_class(11), make_class(12), make_class(13),
    make_class(14), make_class(15), make_class(16), make_class(17), make_class(18), make_class(19), make_class(20),
};

constinit int32_t string_buffer_bytes = 0;
// Read without the lock by pool_bytes_in_use; written under it.
constinit std::atomic<uint64_t> malloc_bytes{0};
constinit uint64_t freed_bytes = 0;
constinit int32_t large_buffer_count = 0;
constinit int32_t quick_dump_counter = 1;

#ifdef CALVORN_POOLS
constexpr bool carve_batches = true;
#else
constexpr bool carve_batches = false;
#endif

[[noreturn]] void out_of_memory(size_t n) {
    static const char message[] = "calvorn: out of memory\n";
    (void)n;
    (void)!write(2, message, sizeof message - 1);
    abort();
}

void* heap_alloc(size_t n) {
    void* p = ::malloc(n);
    if (!p) out_of_memory(n);
    return p;
}

void init_block(cstring* b, int32_t capacity, str* owner) {
    b->all_next = nullptr;
    b->free_next = nullptr;
    b->owner = owner;
    b->capacity = capacity;
    b->flags.store(0, std::memory_order_relaxed);
}

void refill(int k) {
    size_class& c = size_classes[k];
    int64_t block = int64_t{c.capacity} + header_size;
    auto* base = static_cast<uint8_t*>(heap_alloc(static_cast<size_t>(block * c.batch)));
    for (int i = 0; i < c.batch; ++i) {
        auto* b = reinterpret_cast<cstring*>(base + i * block);
        init_block(b, c.capacity, nullptr);
        b->all_next = c.all_head;
        c.all_head = b;
        b->free_next = c.free_head;
        c.free_head = b;
    }
    c.total += c.batch;
    string_buffer_bytes += c.capacity * c.batch;
    malloc_bytes.fetch_add(static_cast<uint64_t>(block * c.batch), std::memory_order_relaxed);
}

cstring* header_of(const void* p) { return reinterpret_cast<cstring*>(const_cast<void*>(p)) - 1; }

}  // namespace

int size_class_of(int64_t n) {
    for (int k = 0; k < size_class_count; ++k)
        if (size_classes[k].capacity >= n) return k;
    return size_class_count;
}

int32_t size_class_capacity(int k) { return size_classes[k].capacity; }

bool pools_enabled() { return carve_batches; }

cstring* get_cstring_static(int64_t n, str* owner) {
    string_lock.must_own("get_cstring_static", 1);
    int k = size_class_of(n);
    if (k < size_class_count) {
        size_class& c = size_classes[k];
        if (!carve_batches) {
            auto* b = static_cast<cstring*>(heap_alloc(static_cast<size_t>(c.capacity) + header_size));
            init_block(b, c.capacity, owner);
            malloc_bytes.fetch_add(static_cast<uint64_t>(c.capacity) + header_size, std::memory_order_relaxed);
            return b;
        }
        if (!c.free_head) refill(k);
        cstring* b = c.free_head;
        c.free_head = b->free_next;
        b->free_next = nullptr;
        b->owner = owner;
        b->capacity = c.capacity;
        b->flags.store(0, std::memory_order_relaxed);
        return b;
    }
    int64_t size = (n + large_granule - 1) / large_granule * large_granule;
    // The capacity field is 32 bits: a larger block could not be given back.
    if (size > INT32_MAX) out_of_memory(static_cast<size_t>(n));
    auto* b = static_cast<cstring*>(heap_alloc(static_cast<size_t>(size) + header_size));
    init_block(b, static_cast<int32_t>(size), owner);
    ++large_buffer_count;
    string_buffer_bytes += static_cast<int32_t>(size);
    malloc_bytes.fetch_add(static_cast<uint64_t>(size) + header_size, std::memory_order_relaxed);
    return b;
}

void release_cstring(cstring* b) {
    string_lock.must_own("release_cstring", 1);
    int k = size_class_of(b->capacity);
    if (k < size_class_count) {
        if (!carve_batches) {
            ::free(b);
            return;
        }
        size_class& c = size_classes[k];
        b->owner = nullptr;
        b->free_next = c.free_head;
        c.free_head = b;
        return;
    }
    string_buffer_bytes -= b->capacity;
    freed_bytes += static_cast<uint64_t>(b->capacity) + header_size;
    --large_buffer_count;
    ::free(b);
}

// Moves a ring that has shrunk into a smaller block.  Another thread may read
// a member of the ring at any moment without a lock, and a move changes that
// member's buffer and offsets under it; so rings are compressed only while
// the process is single-threaded (start-up, when the database is loaded).
// Afterwards a shrunken ring keeps its block until its last member lets go.
void compress_ring(str& m) {
    string_lock.must_own("compress", 1);
    if (!locking_disabled) return;
    cstring* block = m.buffer_;
    if (!block || (block->flags.load(std::memory_order_relaxed) & block_handed_out)) return;
    int k = size_class_of(block->capacity);
    if (k == 0) return;
    int32_t limit = size_classes[(k < size_class_count ? k : size_class_count) - 1].capacity;
    int lo = m.start_, hi = m.end_;
    if (hi - lo > limit) return;
    int others = 0;
    for (const str* p = m.next_; p != &m; p = p->next_) {
        if (++others > 16) return;
        if (p->start_ < lo) lo = p->start_;
        if (p->end_ > hi) hi = p->end_;
        if (hi - lo > limit) return;
    }
    cstring* fresh = get_cstring_static(hi - lo, &m);
    memcpy(fresh->text(), block->text() + lo, static_cast<size_t>(hi - lo));
    release_cstring(block);
    str* p = &m;
    do {
        p->buffer_ = fresh;
        p->start_ -= lo;
        p->end_ -= lo;
        p = p->next_;
    } while (p != &m);
}

void* str::malloc(size_t n) {
    if (n == 0) return nullptr;
    if (n > static_cast<size_t>(INT64_MAX / 2)) out_of_memory(n);
    string_lock.lock("malloc", 1);
    cstring* b = get_cstring_static(static_cast<int64_t>(n), nullptr);
    string_lock.unlock("malloc", 1);
    b->flags.store(block_handed_out | block_general, std::memory_order_relaxed);
    return b->text();
}

void str::free(void* p) {
    if (!p) return;
    string_lock.lock("free", 1);
    release_cstring(header_of(p));
    string_lock.unlock("free", 1);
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

bool write_whole(const char* path, const void* data, size_t n) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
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
    write_file(str(text, n), str("dump/info.txt"));
    string_lock.lock("dump_everything", 3);
    for (const size_class& c : size_classes) {
        for (cstring* b = c.all_head; b; b = b->all_next) {
            if (!b->owner) continue;
            int lo = 0, hi = 0;
            int members = b->owner->count_references_nolock(lo, hi);
            char name[96];
            snprintf(name, sizeof name, "dump/s%p-%02d-%03d-%03d.bin", static_cast<void*>(b), members, lo, hi);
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
    mkdir("dump", 0777);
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
    string_lock.lock("malloc_bytes_total", 1);
    uint64_t v = malloc_bytes.load(std::memory_order_relaxed);
    string_lock.unlock("malloc_bytes_total", 1);
    return v;
}

uint64_t pool_bytes_in_use() { return malloc_bytes.load(std::memory_order_relaxed); }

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
