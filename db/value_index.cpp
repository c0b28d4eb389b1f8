// Value indexes and the queries of a table.
//
// Every query turns its column names into indexes first (a missing column
// matches nothing) and compares values byte for byte.  The first condition
// drives: through its column's value index when there is one (the value's
// set, ascending), otherwise by a scan of every row in id order; the other
// conditions are tested on each candidate row.  Either way the ids come in
// ascending order, so a first match is always the lowest matching id.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/format.h"
#include "core/invariants.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/random.h"
#include "db/db_table.h"

// Value indexes.

namespace {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

struct sip_key {
    uint64_t k0, k1;
};

const sip_key& hash_key() {
    static const sip_key key = [] {
        str bytes = random_bytes(16);
        sip_key k{};
        memcpy(&k.k0, bytes.view().data(), 8);
        memcpy(&k.k1, bytes.view().data() + 8, 8);
        return k;
    }();
    return key;
}

// SipHash-1-3 of the value's bytes (little-endian words), folded to 32 bits.
uint32_t value_hash(const str& value) {
    const sip_key& key = hash_key();
    std::string_view v = value.view();
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    size_t n = v.size();
    uint64_t v0 = 0x736f6d6570736575ULL ^ key.k0;
    uint64_t v1 = 0x646f72616e646f6dULL ^ key.k1;
    uint64_t v2 = 0x6c7967656e657261ULL ^ key.k0;
    uint64_t v3 = 0x7465646279746573ULL ^ key.k1;
    size_t whole = n & ~size_t{7};
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m;
        memcpy(&m, p + i, 8);
        v3 ^= m;
        sip_round(v0, v1, v2, v3);
        v0 ^= m;
    }
    uint64_t last = static_cast<uint64_t>(n) << 56;
    for (size_t i = whole; i < n; ++i) last |= static_cast<uint64_t>(p[i]) << (8 * (i - whole));
    v3 ^= last;
    sip_round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    sip_round(v0, v1, v2, v3);
    sip_round(v0, v1, v2, v3);
    sip_round(v0, v1, v2, v3);
    uint64_t h = v0 ^ v1 ^ v2 ^ v3;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

constexpr size_t min_capacity = 8;

}  // namespace

bool value_index::slot_holds(const slot& s, const str& value, uint32_t hash) {
    if (s.hash != hash || s.length != value.length()) return false;
    std::string_view v = value.view();
    size_t head = v.size() < head_size ? v.size() : head_size;
    if (memcmp(s.head, v.data(), head) != 0) return false;
    return v.size() <= head_size || s.value == value;
}

void value_index::fill_slot(slot& s, const str& value, uint32_t hash) {
    std::string_view v = value.view();
    s.value = value;
    s.hash = hash;
    s.length = value.length();
    memcpy(s.head, v.data(), v.size() < head_size ? v.size() : head_size);
    s.used = true;
}

void value_index::move_slot(slot& to, slot& from) {
    to.value = std::move(from.value);
    to.ids = std::move(from.ids);
    to.hash = from.hash;
    to.length = from.length;
    memcpy(to.head, from.head, head_size);
    to.used = true;
}

uint32_t value_index::probe(const str& value, uint32_t hash) const {
    uint32_t i = hash & mask_;
    for (;;) {
        const slot& s = slots_[i];
        if (!s.used || slot_holds(s, value, hash)) return i;
        i = (i + 1) & mask_;
    }
}

void value_index::resize(size_t capacity) {
    std::vector<slot> old;
    old.swap(slots_);
    slots_.resize(capacity);
    mask_ = static_cast<uint32_t>(capacity - 1);
    for (slot& s : old) {
        if (!s.used) continue;
        uint32_t i = s.hash & mask_;
        while (slots_[i].used) i = (i + 1) & mask_;
        move_slot(slots_[i], s);
    }
    check_after_change("value_index", check_invariants());
}

void value_index::add(int id, const str& value) {
    // Grow at three quarters full, so probe runs stay short.
    if (static_cast<size_t>(count_ + 1) * 4 > slots_.size() * 3)
        resize(slots_.empty() ? min_capacity : slots_.size() * 2);
    uint32_t hash = value_hash(value);
    uint32_t i = probe(value, hash);
    slot& s = slots_[i];
    if (!s.used) {
        fill_slot(s, value, hash);
        ++count_;
    }
    s.ids.insert(id);
    if constexpr (invariant_checks) check_after_change("value_index", check_run(i));
}

void value_index::remove(int id, const str& value) {
    if (count_ == 0) return;
    uint32_t i = probe(value, value_hash(value));
    slot& s = slots_[i];
    if (!s.used) return;
    s.ids.erase(id);
    if (!s.ids.empty()) return;
    erase_slot(i);
    if constexpr (invariant_checks) check_after_change("value_index", check_run(i));
    // Give the room back after mass deletions, with hysteresis against the
    // growth rule.
    if (slots_.size() > 64 && static_cast<size_t>(count_) * 8 < slots_.size()) resize(slots_.size() / 2);
}

// Backward-shift removal: the entries after the hole whose home lies at or
// before it move up, so every entry stays reachable from its home slot.
void value_index::erase_slot(uint32_t i) {
    --count_;
    for (uint32_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
        slot& next = slots_[j];
        if (!next.used) break;
        uint32_t home = next.hash & mask_;
        // Distance from home to j versus from i to j (cyclic).
        if (((j - home) & mask_) >= ((j - i) & mask_)) {
            move_slot(slots_[i], next);
            i = j;
        }
    }
    slot& freed = slots_[i];
    freed.value.clear();
    freed.ids.clear();
    freed.hash = 0;
    freed.length = 0;
    freed.used = false;
}

const char* value_index::check_slot(uint32_t i) const {
    const slot& s = slots_[i];
    if (!s.used) return s.value.empty() && s.ids.empty() ? nullptr : "a free slot with a value or ids";
    if (s.hash != value_hash(s.value)) return "an entry under another hash than its value's";
    if (s.length != s.value.length()) return "an entry whose length differs from its value";
    std::string_view v = s.value.view();
    if (memcmp(s.head, v.data(), v.size() < head_size ? v.size() : head_size) != 0)
        return "an entry whose head differs from its value";
    if (s.ids.empty()) return "an entry without ids";
    if (const char* broken = s.ids.check_invariants()) return broken;
    // The probe from the home slot meets no free slot and no other entry of
    // the same value before this one.
    return probe(s.value, s.hash) == i ? nullptr : "an entry that the probe from its home does not reach";
}

const char* value_index::check_run(uint32_t i) const {
    if (slots_.empty()) return nullptr;
    uint32_t start = i;
    for (uint32_t steps = 0; steps <= mask_ && slots_[(start - 1) & mask_].used; ++steps) start = (start - 1) & mask_;
    for (uint32_t j = start, steps = 0; steps <= mask_; j = (j + 1) & mask_, ++steps) {
        if (const char* broken = check_slot(j)) return broken;
        if (!slots_[j].used && steps > 0) break;
    }
    return nullptr;
}

const char* value_index::check_invariants() const {
    if (slots_.empty()) return mask_ == 0 && count_ == 0 ? nullptr : "an empty table with entries";
    size_t size = slots_.size();
    if ((size & (size - 1)) != 0 || mask_ != size - 1) return "a table size that is no power of two or its mask";
    if (static_cast<size_t>(count_) * 4 > size * 3) return "a table more than three quarters full";
    int32_t used = 0;
    for (uint32_t i = 0; i <= mask_; ++i) {
        if (const char* broken = check_slot(i)) return broken;
        used += slots_[i].used;
    }
    return used == count_ ? nullptr : "the entry count differs from the slots in use";
}

const id_set* value_index::find(const str& value) const {
    if (count_ == 0) return nullptr;
    const slot& s = slots_[probe(value, value_hash(value))];
    return s.used ? &s.ids : nullptr;
}

void value_index::clear() {
    slots_.clear();
    mask_ = 0;
    count_ = 0;
}

std::vector<const value_index::slot*> value_index::sorted_slots() const {
    std::vector<const slot*> out;
    out.reserve(static_cast<size_t>(count_));
    for (const slot& s : slots_)
        if (s.used) out.push_back(&s);
    std::sort(out.begin(), out.end(), [](const slot* a, const slot* b) { return a->value < b->value; });
    return out;
}

// Intersections.

void intersect2_into(id_set& result, const id_set& a, const id_set& b) { result = id_set::intersection(a, b); }

void intersect3_into(id_set& result, const id_set& a, const id_set& b, const id_set& c) {
    int64_t na = a.size(), nb = b.size(), nc = c.size();
    if (na < nb && na < nc) {
        result = nb < nc ? id_set::intersection(id_set::intersection(a, b), c)
                         : id_set::intersection(id_set::intersection(a, c), b);
    } else if (nb < na && nb < nc) {
        result = na < nc ? id_set::intersection(id_set::intersection(b, a), c)
                         : id_set::intersection(id_set::intersection(b, c), a);
    } else {
        result = na < nb ? id_set::intersection(id_set::intersection(c, a), b)
                         : id_set::intersection(id_set::intersection(c, b), a);
    }
}

void intersect2_limit(id_set& result, const id_set& a, const id_set& b, int limit) {
    const id_set& walk = a.size() < b.size() ? a : b;
    const id_set& other = &walk == &a ? b : a;
    for (int id : walk) {
        if (limit != 0 && result.size() >= limit) return;
        if (other.contains(id)) result.insert(id);
    }
}

void intersect3_limit(id_set& result, const id_set& a, const id_set& b, const id_set& c, int limit) {
    int64_t na = a.size(), nb = b.size(), nc = c.size();
    const id_set* walk = &c;
    const id_set* o1 = &a;
    const id_set* o2 = &b;
    if (na < nb && na < nc) {
        walk = &a, o1 = &b, o2 = &c;
    } else if (nb < na && nb < nc) {
        walk = &b, o1 = &a, o2 = &c;
    }
    for (int id : *walk) {
        if (limit != 0 && result.size() >= limit) return;
        if (o1->contains(id) && o2->contains(id)) result.insert(id);
    }
}

// Index maintenance.

void db_table::build_index(int column) {
    if (column < 0 || column >= column_count()) return;
    value_index& index = indexes_[column];
    index_by_column_[static_cast<size_t>(column)] = &index;
    index.clear();
    for (auto& [number, page] : pages_)
        for (int s = page.first; s <= page.last; s = page.next[s])
            index.add(page.base + s, page.rows[s]->value(column));
}

// Query plans.

bool db_table::resolve(const str* const* names, const str* const* values, int n, condition* out) const {
    for (int i = 0; i < n; ++i) {
        int c = column_index(*names[i]);
        if (c < 0) return false;
        out[i] = condition{c, values[i]};
    }
    return true;
}

bool db_table::row_matches(const db_row& r, const condition* conds, int from, int n) const {
    for (int i = from; i < n; ++i)
        if (!(r.value(conds[i].column) == *conds[i].value)) return false;
    return true;
}

int db_table::find_n(const condition* conds, int n) const {
    if (const value_index* index = index_by_column_[static_cast<size_t>(conds[0].column)]) {
        const id_set* ids = index->find(*conds[0].value);
        if (!ids) return 0;
        for (int id : *ids) {
            if (n == 1) return id;
            const db_row* r = find_row(id);
            if (r && row_matches(*r, conds, 1, n)) return id;
        }
        return 0;
    }
    for (const auto& [number, page] : pages_)
        for (int s = page.first; s <= page.last; s = page.next[s])
            if (row_matches(*page.rows[s], conds, 0, n)) return page.base + s;
    return 0;
}

// The rows of condition `drive`'s set that match every other condition.
id_set db_table::select_driven(const condition* conds, int n, int drive) const {
    id_set out;
    const id_set* ids = index_by_column_[static_cast<size_t>(conds[drive].column)]->find(*conds[drive].value);
    if (!ids) return out;
    for (int id : *ids) {
        const db_row* r = find_row(id);
        if (!r) continue;
        bool match = true;
        for (int i = 0; i < n && match; ++i)
            if (i != drive) match = r->value(conds[i].column) == *conds[i].value;
        if (match) out.insert(id);
    }
    return out;
}

id_set db_table::select_scan(const condition* conds, int n) const {
    id_set out;
    for (const auto& [number, page] : pages_)
        for (int s = page.first; s <= page.last; s = page.next[s])
            if (row_matches(*page.rows[s], conds, 0, n)) out.insert(page.base + s);
    return out;
}

int db_table::count_n(const condition* conds, int n) const {
    if (const value_index* index = index_by_column_[static_cast<size_t>(conds[0].column)]) {
        const id_set* ids = index->find(*conds[0].value);
        if (!ids) return 0;
        if (n == 1) return static_cast<int>(ids->size());
        // Both columns indexed: the size of the intersection, block by block,
        // instead of a row fetch per candidate.
        if (n == 2) {
            if (const value_index* second = index_by_column_[static_cast<size_t>(conds[1].column)]) {
                const id_set* other = second->find(*conds[1].value);
                return other ? static_cast<int>(id_set::intersection_size(*ids, *other)) : 0;
            }
        }
        int count = 0;
        for (int id : *ids) {
            const db_row* r = find_row(id);
            if (r && row_matches(*r, conds, 1, n)) ++count;
        }
        return count;
    }
    int count = 0;
    for (const auto& [number, page] : pages_)
        for (int s = page.first; s <= page.last; s = page.next[s])
            if (row_matches(*page.rows[s], conds, 0, n)) ++count;
    return count;
}

void db_table::delete_where_n(const condition* conds, int n) {
    // Deleting changes the indexes, so every match is collected first.
    std::vector<int> ids;
    if (const value_index* index = index_by_column_[static_cast<size_t>(conds[0].column)]) {
        if (const id_set* set = index->find(*conds[0].value)) {
            ids.reserve(static_cast<size_t>(set->size()));
            for (int id : *set) {
                const db_row* r = find_row(id);
                if (r && row_matches(*r, conds, 1, n)) ids.push_back(id);
            }
        }
    } else {
        for (const auto& [number, page] : pages_)
            for (int s = page.first; s <= page.last; s = page.next[s])
                if (row_matches(*page.rows[s], conds, 0, n)) ids.push_back(page.base + s);
    }
    for (int id : ids) delete_row(id);
}

// First match.

int db_table::find(const str& c1, const str& v1) const {
    const str* names[] = {&c1};
    const str* values[] = {&v1};
    condition conds[1];
    return resolve(names, values, 1, conds) ? find_n(conds, 1) : 0;
}

int db_table::find2(const str& c1, const str& v1, const str& c2, const str& v2) const {
    const str* names[] = {&c1, &c2};
    const str* values[] = {&v1, &v2};
    condition conds[2];
    return resolve(names, values, 2, conds) ? find_n(conds, 2) : 0;
}

int db_table::find3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3) const {
    const str* names[] = {&c1, &c2, &c3};
    const str* values[] = {&v1, &v2, &v3};
    condition conds[3];
    return resolve(names, values, 3, conds) ? find_n(conds, 3) : 0;
}

int db_table::find4(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3,
                    const str& c4, const str& v4) const {
    const str* names[] = {&c1, &c2, &c3, &c4};
    const str* values[] = {&v1, &v2, &v3, &v4};
    condition conds[4];
    return resolve(names, values, 4, conds) ? find_n(conds, 4) : 0;
}

// All matches.

id_set db_table::select(const str& c1, const str& v1) const {
    int c = column_index(c1);
    if (c < 0) return id_set();
    if (const value_index* index = index_by_column_[static_cast<size_t>(c)]) {
        // The index's own set, shared until either side changes.
        const id_set* ids = index->find(v1);
        return ids ? *ids : id_set();
    }
    condition conds[] = {{c, &v1}};
    return select_scan(conds, 1);
}

id_set db_table::select2(const str& c1, const str& v1, const str& c2, const str& v2) const {
    const str* names[] = {&c1, &c2};
    const str* values[] = {&v1, &v2};
    condition conds[2];
    if (!resolve(names, values, 2, conds)) return id_set();
    const value_index* i1 = index_by_column_[static_cast<size_t>(conds[0].column)];
    const value_index* i2 = index_by_column_[static_cast<size_t>(conds[1].column)];
    if (i1 && i2) {
        const id_set* a = i1->find(v1);
        const id_set* b = i2->find(v2);
        id_set out;
        if (a && b) intersect2_into(out, *a, *b);
        return out;
    }
    if (i1) return select_driven(conds, 2, 0);
    if (i2) return select_driven(conds, 2, 1);
    return select_scan(conds, 2);
}

id_set db_table::select3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3,
                         const str& v3) const {
    const str* names[] = {&c1, &c2, &c3};
    const str* values[] = {&v1, &v2, &v3};
    condition conds[3];
    if (!resolve(names, values, 3, conds)) return id_set();
    const value_index* i1 = index_by_column_[static_cast<size_t>(conds[0].column)];
    const value_index* i2 = index_by_column_[static_cast<size_t>(conds[1].column)];
    const value_index* i3 = index_by_column_[static_cast<size_t>(conds[2].column)];
    if (i1 && i2 && i3) {
        const id_set* a = i1->find(v1);
        const id_set* b = i2->find(v2);
        const id_set* c = i3->find(v3);
        id_set out;
        if (a && b && c) intersect3_into(out, *a, *b, *c);
        return out;
    }
    if (i1) return select_driven(conds, 3, 0);
    return select_scan(conds, 3);
}

id_set db_table::select_not(const str& column, const str& value) const {
    id_set out;
    int c = column_index(column);
    if (c < 0) return out;
    for (const auto& [number, page] : pages_)
        for (int s = page.first; s <= page.last; s = page.next[s])
            if (!(page.rows[s]->value(c) == value)) out.insert(page.base + s);
    return out;
}

// Counts.

int db_table::count(const str& c1, const str& v1) const {
    ctrl_run_mutex.must_own("count", 1);
    srv_run_mutex.must_not_own("count", 2);
    const str* names[] = {&c1};
    const str* values[] = {&v1};
    condition conds[1];
    return resolve(names, values, 1, conds) ? count_n(conds, 1) : 0;
}

int db_table::count(const str& c1, const str& v1, const str& c2, const str& v2) const {
    ctrl_run_mutex.must_own("count", 1);
    const str* names[] = {&c1, &c2};
    const str* values[] = {&v1, &v2};
    condition conds[2];
    return resolve(names, values, 2, conds) ? count_n(conds, 2) : 0;
}

// Deletes.

void db_table::delete_where(const str& column, const str& value) {
    const str* names[] = {&column};
    const str* values[] = {&value};
    condition conds[1];
    if (resolve(names, values, 1, conds)) delete_where_n(conds, 1);
}

void db_table::delete_where2(const str& c1, const str& v1, const str& c2, const str& v2) {
    const str* names[] = {&c1, &c2};
    const str* values[] = {&v1, &v2};
    condition conds[2];
    if (resolve(names, values, 2, conds)) delete_where_n(conds, 2);
}

void db_table::delete_where3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3) {
    const str* names[] = {&c1, &c2, &c3};
    const str* values[] = {&v1, &v2, &v3};
    condition conds[3];
    if (resolve(names, values, 3, conds)) delete_where_n(conds, 3);
}

void db_table::delete_where4(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3,
                             const str& c4, const str& v4) {
    const str* names[] = {&c1, &c2, &c3, &c4};
    const str* values[] = {&v1, &v2, &v3, &v4};
    condition conds[4];
    if (resolve(names, values, 4, conds)) delete_where_n(conds, 4);
}

// Prefix test.

bool db_table::find_prefix(const str& c1, const str& v1, const str& c2, const str& prefix) const {
    int a = column_index(c1);
    int b = column_index(c2);
    if (a < 0 || b < 0) return false;
    std::string_view p = prefix.view();
    auto matches = [&](const db_row& r) { return r.value(a) == v1 && r.value(b).view().substr(0, p.size()) == p; };
    if (const value_index* index = index_by_column_[static_cast<size_t>(a)]) {
        const id_set* ids = index->find(v1);
        if (!ids) return false;
        for (int id : *ids) {
            const db_row* r = find_row(id);
            if (r && matches(*r)) return true;
        }
        return false;
    }
    for (const auto& [number, page] : pages_)
        for (int s = page.first; s <= page.last; s = page.next[s])
            if (matches(*page.rows[s])) return true;
    return false;
}

// Distinct values.

void db_table::distinct_values_n(const str& column, const condition* more, int n, bool more_ok,
                                 std::vector<str>& out) const {
    out.clear();
    int c = column_index(column);
    if (c < 0) return;
    const value_index* index = index_by_column_[static_cast<size_t>(c)];
    if (!index || !more_ok) return;
    index->for_each([&](const str& value, const id_set& ids) {
        if (n == 0) {
            out.push_back(value);
            return;
        }
        for (int id : ids) {
            const db_row* r = find_row(id);
            if (r && row_matches(*r, more, 0, n)) {
                out.push_back(value);
                return;
            }
        }
    });
}

void db_table::distinct_values(const str& column, std::vector<str>& out) const {
    distinct_values_n(column, nullptr, 0, true, out);
}

void db_table::distinct_values2(const str& column, const str& c2, const str& v2, std::vector<str>& out) const {
    const str* names[] = {&c2};
    const str* values[] = {&v2};
    condition conds[1];
    bool ok = resolve(names, values, 1, conds);
    distinct_values_n(column, conds, 1, ok, out);
}

void db_table::distinct_values3(const str& column, const str& c2, const str& v2, const str& c3, const str& v3,
                                std::vector<str>& out) const {
    const str* names[] = {&c2, &c3};
    const str* values[] = {&v2, &v3};
    condition conds[2];
    bool ok = resolve(names, values, 2, conds);
    distinct_values_n(column, conds, 2, ok, out);
}

// Statistics.

str db_table::index_stats() const {
    str items;
    for (const auto& [c, index] : indexes_) {
        if (!items.empty()) items.append(',');
        items += str("%j:%d", format_arg_str(column_name(c)), format_arg_int(index.entry_count()));
    }
    return str("{\"idx\":%d,\"size\":%d,\"col\":%d,\"lookup\":{%s}}", format_arg_int(next_id_),
               format_arg_int(static_cast<int32_t>(row_count())), format_arg_int(column_count()),
               format_arg_str(items));
}
