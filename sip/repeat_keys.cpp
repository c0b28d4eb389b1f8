/*
 * Tells whether a 32-bit key was remembered during the last few seconds, without storing a time
 * for it. New keys go into the current generation, while a lookup searches all three. Callers run
 * advance first, since it alone ages keys, by emptying the oldest table and making it the current
 * one.
 */
#include "sip/repeat_keys.h"

#include <bit>

namespace {
constexpr int64_t repeat_gap_s = 4;
constexpr size_t smallest_table = 1024;
}  // namespace

size_t repeat_keys::generation::find_slot(uint32_t key) const {
    // The mask needs a power-of-two size, and the walk ends because insert keeps half the slots
    // empty. In 1024 slots, key 1025 starts at slot 1.
    const size_t mask = slots.size() - 1;
    size_t i = key & mask;
    while (slots[i] != 0 && slots[i] != key) i = (i + 1) & mask;
    return i;
}

void repeat_keys::generation::insert(uint32_t key) {
    if (2 * (count + 1) > slots.size()) grow();
    size_t i = find_slot(key);
    if (slots[i] == key) return;
    slots[i] = key;
    ++count;
}

void repeat_keys::generation::grow() {
    std::vector<uint32_t> old;
    old.swap(slots);
    slots.assign(old.empty() ? smallest_table : 2 * old.size(), 0);
    for (uint32_t k : old)
        if (k != 0) slots[find_slot(k)] = k;
}

void repeat_keys::generation::restart(size_t expected) {
    size_t size = std::bit_ceil(2 * expected + 1);
    // Swapping in a new vector gives the old memory back, which assign would not.
    std::vector<uint32_t>(size < smallest_table ? smallest_table : size, 0).swap(slots);
    count = 0;
}

// Each generation whose time has passed starts afresh, the oldest first.  A
// key outlives at least two rotations, which come a generation's time apart
// or more.
void repeat_keys::advance(uint64_t now) {
    // 5 s over 2 gives 2.5 s: a key put in just before a rotation still lives through two full
    // generations.
    constexpr uint64_t generation_ns = static_cast<uint64_t>((repeat_gap_s + 1) * 1000000000 / (generation_count - 1));
    if (current_since_ != 0 && now - current_since_ < generation_ns) return;
    const uint64_t passed = current_since_ == 0 ? generation_count : (now - current_since_) / generation_ns;
    for (uint64_t n = 0; n < passed && n < generation_count; ++n) {
        const size_t expected = generations_[current_].count;
        current_ = (current_ + 1) % generation_count;
        generations_[current_].restart(expected);
    }
    current_since_ = now;
}

bool repeat_keys::holds(uint32_t key) const {
    for (const generation& g : generations_)
        if (g.holds(key)) return true;
    return false;
}

void repeat_keys::remember(uint32_t key) { generations_[current_].insert(key); }

int64_t repeat_keys::count() const {
    int64_t n = 0;
    for (const generation& g : generations_) n += static_cast<int64_t>(g.count);
    return n;
}
