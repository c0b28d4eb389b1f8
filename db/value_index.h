// Value indexes: for one indexed column of a table, the set of rows that
// hold each value.
//
// Every row of the table is in exactly one set, the set of the value it
// holds (the empty value included); an entry is removed when its last id
// leaves it.  Values are compared byte for byte, case-sensitively.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"

class value_index {
public:
    // Inserts the id into the value's set, creating the entry when the value
    // is new.
    void add(int id, const str& value);
    // Erases the id from the value's set and drops an entry left empty;
    // nothing when the value has no entry.
    void remove(int id, const str& value);
    // The value's set; null when no row holds the value.
    const id_set* find(const str& value) const;
    // Number of distinct values.
    int32_t entry_count() const { return static_cast<int32_t>(entries_.size()); }
    void clear() { entries_.clear(); }
    // Calls f(value, set) for every entry in value order (`str::operator<`).
    template <class F>
    void for_each(F f) const {
        for (const auto& e : entries_) f(e.first, e.second);
    }

private:
    std::map<str, id_set> entries_;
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
