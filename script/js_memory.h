// The memory of the script engine heaps.
//
// Every heap allocates through `js_alloc`, `js_realloc` and `js_free`, which
// take their blocks from the program's pooled allocator (so engine memory
// shares its size classes and shows in its reports) and count the requested
// sizes of the live blocks: per heap against the heap's ceiling, and for
// all heaps together in `js_memory_bytes` (the counter memory_javascript of
// the resource statistics).  A request that would take a heap past its
// ceiling fails: the engine then collects garbage, tries again, and throws
// its out-of-memory error into the script.
//
// The engine gives the callbacks no heap of their own (the heaps have no
// user data), so a heap's allocations are charged to the heap whose entry
// runs: `js_heap_budget_scope` names it, and each block remembers the
// budget it was charged to.  Control half, under ctrl_run_mutex.
#pragma once

#include <cstddef>
#include <cstdint>

// The live bytes of one heap and its ceiling.
struct js_heap_budget {
    int64_t ceiling = 0;
    int64_t live = 0;
};

constexpr int64_t js_main_heap_ceiling = int64_t{128} << 20;
constexpr int64_t js_trunk_heap_ceiling = int64_t{16} << 20;

// The bytes all engine heaps hold.
extern int64_t js_memory_bytes;
// The same for the resource statistics (0 when negative).
uint64_t js_memory_reader();

// Charges the heap's allocations to `budget` while it lives (scopes nest).
class js_heap_budget_scope {
public:
    explicit js_heap_budget_scope(js_heap_budget& budget);
    ~js_heap_budget_scope();
    js_heap_budget_scope(const js_heap_budget_scope&) = delete;
    js_heap_budget_scope& operator=(const js_heap_budget_scope&) = delete;

private:
    js_heap_budget* outer_;
};

// The allocator callbacks of every heap (no user data).
void* js_alloc(void* udata, size_t size);
void* js_realloc(void* udata, void* block, size_t size);
void js_free(void* udata, void* block);
