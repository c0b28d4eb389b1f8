#include "script/js_memory.h"

#include "core/str.h"

int64_t js_memory_bytes = 0;

namespace {

// The heap whose entry runs; allocations outside every scope (none are
// expected) are charged to no ceiling.
js_heap_budget* current_budget = nullptr;

// Each block begins with the budget it was charged to and its requested
// size; the engine sees the bytes after it (16-byte aligned, like the
// pool's blocks).
struct block_head {
    js_heap_budget* budget;
    int64_t size;
};
static_assert(sizeof(block_head) == 16);

block_head* head_of(void* block) { return static_cast<block_head*>(block) - 1; }

// A large block leaves room under the ceiling for the small ones that the
// engine needs to raise the out-of-memory error a script can catch.
constexpr int64_t large_block = 4096;
constexpr int64_t error_reserve = 32768;

bool within_ceiling(const js_heap_budget* budget, int64_t more, int64_t size) {
    const int64_t reserve = size >= large_block ? error_reserve : 0;
    return !budget || more + reserve <= budget->ceiling - budget->live;
}

void charge(js_heap_budget* budget, int64_t bytes) {
    if (budget) budget->live += bytes;
    js_memory_bytes += bytes;
}

}  // namespace

uint64_t js_memory_reader() { return js_memory_bytes > 0 ? static_cast<uint64_t>(js_memory_bytes) : 0; }

js_heap_budget_scope::js_heap_budget_scope(js_heap_budget& budget) : outer_(current_budget) {
    current_budget = &budget;
}

js_heap_budget_scope::~js_heap_budget_scope() { current_budget = outer_; }

void* js_alloc(void*, size_t size) {
    if (size == 0) return nullptr;
    int64_t n = static_cast<int64_t>(size);
    if (size > static_cast<size_t>(INT32_MAX) || !within_ceiling(current_budget, n, n)) return nullptr;
    auto* head = static_cast<block_head*>(str::malloc(sizeof(block_head) + size));
    head->budget = current_budget;
    head->size = n;
    charge(current_budget, n);
    return head + 1;
}

void* js_realloc(void* udata, void* block, size_t size) {
    if (!block) return js_alloc(udata, size);
    if (size == 0) {
        js_free(udata, block);
        return nullptr;
    }
    block_head* old = head_of(block);
    int64_t n = static_cast<int64_t>(size);
    if (size > static_cast<size_t>(INT32_MAX) || !within_ceiling(old->budget, n - old->size, n)) return nullptr;
    js_heap_budget* budget = old->budget;
    charge(budget, n - old->size);
    auto* head = static_cast<block_head*>(str::realloc(old, sizeof(block_head) + size));
    head->size = n;
    return head + 1;
}

void js_free(void*, void* block) {
    if (!block) return;
    block_head* head = head_of(block);
    charge(head->budget, -head->size);
    str::free(head);
}
