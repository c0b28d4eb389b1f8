// Sets of row ids: the result of every table query and the body of every
// value index.
//
// An `id_set` is a handle to a shared body; copies, assignments and function
// results share the body and only the first write through one handle copies
// it (copy on write), so sets are passed and returned by value.  Ids (0 to
// 2147483647) are kept as 256-bit blocks, block number id / 256, held in one
// array sorted by block number: dense runs of ids cost one bit each, walks
// visit the ids in ascending or descending order, and union, intersection and
// equality work block by block.  A set of a single id keeps it in the handle
// itself and needs no body.
//
// Hazards:
//  - Iterators refer to the handle, not to the body: a walk sees the changes
//    made through the handle it walks (ids inserted above the position are
//    visited, ids erased ahead of it are skipped).  Erasing, through the
//    handle being walked, the last id of the block the iterator stands on
//    strands it: the next step logs "resultset #N" and stays put.  Code that
//    changes a set while walking it walks a copy.
//  - The reference count is plain data: a set, and every set sharing its
//    body, belongs to one thread at a time (in practice the run mutex of the
//    half that owns it).
//  - Negative ids are refused: inserting or erasing one does nothing, looking
//    one up finds nothing.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "core/str.h"

// 256 bits; bit b of the block is bit b % 64 of word b / 64.
struct id_block {
    uint64_t words[4];
};

// The shared body: a header, then `capacity` blocks, then `capacity` block
// numbers; the first `used` of each are in ascending block number, none of
// them empty.  Defined here only for the inline step of the iterators.
struct id_set_body {
    int32_t refs;      // handles sharing the body
    int32_t used;      // blocks in use
    int32_t capacity;  // blocks allocated
    int32_t unused;
    int64_t count;  // ids in the set
    id_block* blocks() { return reinterpret_cast<id_block*>(this + 1); }
    int32_t* keys() { return reinterpret_cast<int32_t*>(blocks() + capacity); }
};
static_assert(sizeof(id_set_body) % alignof(id_block) == 0);

class id_set {
public:
    template <bool is_const>
    class basic_iterator;
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;

    id_set() = default;
    explicit id_set(int id);
    id_set(const id_set& other);
    id_set(id_set&& other) noexcept : rep_(other.rep_) { other.rep_ = 0; }
    id_set& operator=(const id_set& other);
    id_set& operator=(id_set&& other) noexcept;
    ~id_set() { release(); }

    // Reading; never un-shares.
    int64_t size() const;
    bool empty() const { return size() == 0; }
    bool contains(int id) const;
    iterator find(int id);
    const_iterator find(int id) const;
    bool operator==(const id_set& other) const;
    // The ids ascending as "[3,17,300]"; "[]" when empty.
    str to_string() const;
    // Null when the set is sound (a single id not negative; in a body at
    // least one reference, blocks within the capacity in strictly ascending
    // block number, none of them empty, the count equal to the bits set);
    // otherwise what is broken.  Costs one pass over the blocks; the
    // changes below run it when the invariant checks are built in
    // (core/invariants.h), except the append to the last block, which
    // touches nothing the check reads but one bit and the count.
    const char* check_invariants() const;

    // Writing; the first write to a shared body copies it.
    void insert(int id);
    void erase(int id);
    void erase_at(const const_iterator& position);
    void clear();
    void insert_all(const id_set& other);
    void erase_all(const id_set& other);
    // Inserts the ids from `from` (included) up to `to` (excluded), upwards.
    void insert_range(const_iterator from, const const_iterator& to);

    // New sets; the inputs are unchanged.  A union whose smaller input is
    // empty shares the larger input's body.
    static id_set union_of(const id_set& a, const id_set& b);
    static id_set intersection(const id_set& a, const id_set& b);
    // The size of intersection(a, b), without building it.
    static int64_t intersection_size(const id_set& a, const id_set& b);

    // Iteration.  `end` and `rend` are the same stop mark (current id -1).
    const_iterator begin() const;
    iterator begin_mutable();
    const_iterator end() const;
    const_iterator end_const() const;
    iterator end();
    const_iterator rbegin() const;
    iterator rbegin_mutable();
    const_iterator rend() const;
    iterator rend_mutable();

private:
    template <bool>
    friend class basic_iterator;
    friend struct id_set_view;

    // 0: empty; odd: one id held in the handle (id << 1 | 1); else a body.
    uintptr_t rep_ = 0;

    bool is_single() const { return (rep_ & 1) != 0; }
    int single_id() const { return static_cast<int>(rep_ >> 1); }
    id_set_body* body() const { return reinterpret_cast<id_set_body*>(rep_); }
    static uintptr_t single_rep(int id) { return (static_cast<uintptr_t>(id) << 1) | 1; }

    void release();
    id_set_body* make_private(int32_t extra_blocks);
    int lowest() const;
    int highest() const;
    // One step from `current`; `hint` caches the position of the current
    // block in the body.  `tag` names the stale-step message.
    int step_up(int current, int32_t& hint, int tag) const;
    int step_down(int current, int32_t& hint, int tag) const;
    // The body position of block `k` for a step (the hint when it still
    // fits); -1, with the stale-step message, when the block has gone.
    int32_t step_block(int32_t k, int32_t hint, int tag) const;
};

template <bool is_const>
class id_set::basic_iterator {
public:
    using set_pointer = std::conditional_t<is_const, const id_set*, id_set*>;

    basic_iterator(set_pointer set, int id) : current_(id), set_(set) {}
    template <bool other_const>
    requires(is_const || !other_const) basic_iterator(const basic_iterator<other_const>& other)
        : current_(other.current_), set_(other.set_), hint_(other.hint_) {}

    int operator*() const { return current_; }
    basic_iterator& operator++() {
        // Inline while the cached block position is right: the rest of the
        // current block, then the first id of the next block.
        uintptr_t rep = set_->rep_;
        if (current_ >= 0 && rep != 0 && (rep & 1) == 0) {
            auto* b = reinterpret_cast<id_set_body*>(rep);
            if (hint_ < b->used && b->keys()[hint_] == (current_ >> 8)) {
                int bit = (current_ & 255) + 1;
                if (bit < 256) {
                    const id_block& block = b->blocks()[hint_];
                    int w = bit >> 6;
                    uint64_t m = block.words[w] & (~uint64_t{0} << (bit & 63));
                    for (;;) {
                        if (m) {
                            current_ = (current_ & ~255) + (w << 6) + std::countr_zero(m);
                            return *this;
                        }
                        if (++w == 4) break;
                        m = block.words[w];
                    }
                }
                if (++hint_ >= b->used) {
                    current_ = -1;
                    return *this;
                }
                const id_block& next = b->blocks()[hint_];
                int w = 0;
                while (next.words[w] == 0) ++w;  // a block in the body is never empty
                current_ = (b->keys()[hint_] << 8) + (w << 6) + std::countr_zero(next.words[w]);
                return *this;
            }
        }
        current_ = set_->step_up(current_, hint_, is_const ? 1 : 2);
        return *this;
    }
    basic_iterator& operator--() {
        current_ = set_->step_down(current_, hint_, is_const ? 3 : 4);
        return *this;
    }
    basic_iterator operator++(int) {
        basic_iterator old = *this;
        ++*this;
        return old;
    }
    basic_iterator operator--(int) {
        basic_iterator old = *this;
        --*this;
        return old;
    }
    set_pointer set() const { return set_; }

private:
    template <bool>
    friend class basic_iterator;
    friend class id_set;

    int32_t current_;  // -1 at either end
    set_pointer set_;
    int32_t hint_ = 0;  // position of the current id's block in the body
};

// Any two end iterators are equal, whatever their sets; otherwise both must
// walk the same handle and stand on the same id.
inline bool operator==(const id_set::const_iterator& a, const id_set::const_iterator& b) {
    if (*a < 0 && *b < 0) return true;
    return a.set() == b.set() && *a == *b;
}
