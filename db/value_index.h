// Value indexes: for one indexed column of a table, the set of rows that
// hold each value.
//
// Every row of the table is in exactly one set, the set of the value it
// holds (the empty value included); an entry is removed when its last id
// leaves it.  Values are compared byte for byte, case-sensitively.
//
// The entries live in an open-addressing hash table (linear probing,
// backward-shift removal), so a lookup costs one hash and about one probe
// whatever the number of values.  The hash is SipHash-1-3 under a key drawn
// from the kernel's random source at first use: values come from outside
// (names, Call-IDs, addresses), and a keyed hash keeps them from being chosen
// to collide.  Value order (`str::operator<`) is produced on demand by
// `for_each`, which sorts.
//
// Hazard: a pointer returned by `find` is valid only until the next change
// of the index.
#pragma once

#include <cstdint>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"

class value_index {
public:
    value_index() = default;
    value_index(const value_index&) = delete;
    value_index& operator=(const value_index&) = delete;

    // Inserts the id into the value's set, creating the entry when the value
    // is new.
    void add(int id, const str& value);
    // Erases the id from the value's set and drops an entry left empty;
    // nothing when the value has no entry.
    void remove(int id, const str& value);
    // The value's set; null when no row holds the value.
    const id_set* find(const str& value) const;
    // Number of distinct values.
    int32_t entry_count() const { return count_; }
    void clear();
    // Null when the index is sound (a power-of-two table at most three
    // quarters full holding `entry_count` entries; each entry under the hash
    // of its value, found by a probe from its home slot, with a sound set of
    // at least one id; free slots empty); otherwise what is broken.  One pass
    // over the table; with the invariant checks built in (core/invariants.h)
    // every change checks the run of slots it touched, and a resize the
    // whole table.
    const char* check_invariants() const;
    // Calls f(value, set) for every entry in value order (`str::operator<`).
    // The index must not change during the walk.
    template <class F>
    void for_each(F f) const {
        for (const slot* s : sorted_slots()) f(s->value, s->ids);
    }

private:
    // One cache line: a probe reads one slot, and a value of up to
    // `head_size` bytes is compared without reading its buffer.
    static constexpr int head_size = 15;
    struct alignas(64) slot {
        str value;
        id_set ids;
        uint32_t hash = 0;
        int32_t length = 0;
        char head[head_size];  // the value's first bytes
        bool used = false;
    };
    static_assert(sizeof(slot) == 64);

    static bool slot_holds(const slot& s, const str& value, uint32_t hash);
    static void fill_slot(slot& s, const str& value, uint32_t hash);
    static void move_slot(slot& to, slot& from);

    // Position of the value's slot, or of the free slot where it belongs.
    uint32_t probe(const str& value, uint32_t hash) const;
    void resize(size_t capacity);
    void erase_slot(uint32_t i);
    // The entry in slot i, or the free slot i, checked as check_invariants
    // checks it.
    const char* check_slot(uint32_t i) const;
    // check_slot over the run of used slots around slot i.
    const char* check_run(uint32_t i) const;
    std::vector<const slot*> sorted_slots() const;

    std::vector<slot> slots_;  // capacity a power of two, or empty
    uint32_t mask_ = 0;
    int32_t count_ = 0;
};

// Set intersections shared by the memory and the disk tables.
//
// result = a AND b.
void intersect2_into(id_set& result, const id_set& a, const id_set& b);
// result = a AND b AND c, the two smallest intersected first.
void intersect3_into(id_set& result, const id_set& a, const id_set& b, const id_set& c);
// Inserts into result (not cleared) each id of the smaller set (b on a tie)
// that the other holds, ascending, until result holds `limit` ids (0: no
// limit).
void intersect2_limit(id_set& result, const id_set& a, const id_set& b, int limit);
// The same over three sets, walking the smallest.
void intersect3_limit(id_set& result, const id_set& a, const id_set& b, const id_set& c, int limit);
