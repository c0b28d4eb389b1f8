// Rows, row pages and the id-order operations of a table.
//
// A page holds the rows of one range of 1024 ids and chains its used slots
// in both directions, so walks and steps cost one step per row, not per slot.
// Pages live by value in the table's ordered page map; the page directory
// beside it finds the page of an id in two array steps.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/invariants.h"
#include "core/named_mutex.h"
#include "db/db_table.h"

// Rows.

db_row* db_row::make(int columns) {
    void* p = ::operator new(sizeof(db_row) + static_cast<size_t>(columns) * sizeof(str));
    auto* r = new (p) db_row{false, columns, str()};
    str* v = r->values();
    for (int i = 0; i < columns; ++i) new (v + i) str();
    return r;
}

db_row* db_row::copy(const db_row& other) {
    db_row* r = make(other.column_count);
    r->dirty = other.dirty;
    r->object_id = other.object_id;
    for (int i = 0; i < other.column_count; ++i) r->values()[i] = other.values()[i];
    return r;
}

db_row* db_row::grow(db_row* row, int columns) {
    if (columns <= row->column_count) return row;
    void* p = ::operator new(sizeof(db_row) + static_cast<size_t>(columns) * sizeof(str));
    auto* r = new (p) db_row{row->dirty, columns, std::move(row->object_id)};
    str* from = row->values();
    str* to = r->values();
    for (int i = 0; i < row->column_count; ++i) new (to + i) str(std::move(from[i]));
    for (int i = row->column_count; i < columns; ++i) new (to + i) str();
    destroy(row);
    return r;
}

void db_row::destroy(db_row* row) {
    if (!row) return;
    str* v = row->values();
    for (int i = 0; i < row->column_count; ++i) v[i].~str();
    row->~db_row();
    ::operator delete(row);
}

// Pages.

db_page::db_page() : base(0) {
    for (db_row*& r : rows) r = nullptr;
    reset();
}

db_page::db_page(const db_page& other) : count(other.count), base(other.base), first(other.first), last(other.last) {
    for (int s = 0; s < db_page_slots; ++s) {
        rows[s] = other.rows[s] ? db_row::copy(*other.rows[s]) : nullptr;
        stamps[s] = other.stamps[s];
        next[s] = other.next[s];
        prev[s] = other.prev[s];
    }
}

db_page::~db_page() {
    for (int s = first; s <= last; s = next[s]) db_row::destroy(rows[s]);
}

void db_page::reset() {
    count = 0;
    first = db_page_slots;
    last = 0;
}

void db_page::insert_slot(int id) {
    auto s = static_cast<int16_t>(id % db_page_slots);
    if (++count == 1) {
        first = last = s;
        next[s] = static_cast<int16_t>(s + 1);
        prev[s] = static_cast<int16_t>(s - 1);
        return;
    }
    if (s < first) {
        for (int j = s; j < first; ++j) next[j] = first;
        for (int j = first; j > s; --j) prev[j] = s;
        first = s;
        prev[s] = static_cast<int16_t>(s - 1);
    } else if (s > last) {
        for (int j = last; j < s; ++j) next[j] = s;
        for (int j = s; j > last; --j) prev[j] = last;
        last = s;
        next[s] = static_cast<int16_t>(s + 1);
    } else {
        for (int j = prev[s]; j < s; ++j) next[j] = s;
        for (int j = next[s]; j > s; --j) prev[j] = s;
    }
    check_after_change("db_page", check_invariants());
}

void db_page::remove_slot(int id) {
    auto s = static_cast<int16_t>(id % db_page_slots);
    if (--count == 0) {
        reset();
    } else if (s == first) {
        first = next[s];
    } else if (s == last) {
        last = prev[s];
    } else {
        int16_t b = prev[s], c = next[s];
        for (int j = c; j > s; --j) prev[j] = b;
        for (int j = b; j < s; ++j) next[j] = c;
    }
    check_after_change("db_page", check_invariants());
}

const char* db_page::check_invariants() const {
    int held = 0;
    for (const db_row* r : rows) held += r != nullptr;
    if (held != count) return "the count differs from the rows held";
    if (count == 0) return first == db_page_slots && last == 0 ? nullptr : "an empty page with chain ends";
    if (first < 0 || last >= db_page_slots || first > last) return "chain ends outside the page or crossed";
    if (!rows[first] || !rows[last]) return "a chain end without a row";
    if (next[last] <= last || prev[first] >= first) return "a chain end that steps back into the page";
    // With `count` rows in all and both ends held, no row lies outside the
    // range once the walk below has counted `count` rows inside it.
    int following = last, inside = 1;
    for (int j = last - 1; j >= first; --j) {
        if (next[j] != following) return "a slot whose next is not the row after it";
        if (rows[j]) {
            following = j;
            ++inside;
        }
    }
    if (inside != count) return "a row outside the chain ends";
    int preceding = first;
    for (int j = first + 1; j <= last; ++j) {
        if (prev[j] != preceding) return "a slot whose prev is not the row before it";
        if (rows[j]) preceding = j;
    }
    return nullptr;
}

// The page directory.

void db_table::dir_set(int page_number, db_page* page) {
    auto top = static_cast<size_t>(page_number >> dir_chunk_bits);
    if (top >= page_dir_.size()) {
        if (!page) return;
        page_dir_.resize(top + 1);
    }
    if (!page_dir_[top]) {
        if (!page) return;
        page_dir_[top].reset(new db_page*[dir_chunk_pages]());
    }
    page_dir_[top][page_number & (dir_chunk_pages - 1)] = page;
}

// Id order.  The steps answer exactly for every id of a page in the map:
// below the page's first slot the next row is the first, from its last slot
// on it is on a following page, and in between the chain says.

bool db_table::exists(int id) const { return find_row(id) != nullptr; }

const db_row& db_table::row(int id) const {
    static const db_row empty_row{false, 0, str()};
    db_row* r = find_row(id);
    return r ? *r : empty_row;
}

int db_table::first() const {
    ctrl_run_mutex.must_own("first", 1);
    if (pages_.empty()) return 0;
    const db_page& page = pages_.begin()->second;
    return page.base + page.first;
}

int db_table::next(int id) const {
    db_page* page = page_of(id);
    if (!page) return 0;
    int s = id & (db_page_slots - 1);
    if (s < page->first) return page->base + page->first;
    if (s < page->last) return page->base + page->next[s];
    auto it = pages_.upper_bound(id >> 10);
    if (it == pages_.end()) return 0;
    return it->second.base + it->second.first;
}

int db_table::last() const {
    if (pages_.empty()) return 0;
    const db_page& page = pages_.rbegin()->second;
    return page.base + page.last;
}

int db_table::prev(int id) const {
    db_page* page = page_of(id);
    if (!page) return 0;
    int s = id & (db_page_slots - 1);
    if (s > page->last) return page->base + page->last;
    if (s > page->first) return page->base + page->prev[s];
    auto it = pages_.find(id >> 10);
    if (it == pages_.begin()) return 0;
    --it;
    return it->second.base + it->second.last;
}

uint32_t db_table::row_count() const {
    uint32_t n = 0;
    for (const auto& entry : pages_) n += static_cast<uint32_t>(entry.second.count);
    return n;
}

id_set db_table::all_rows() const {
    id_set out;
    for (const auto& [number, page] : pages_)
        for (int s = page.first; s <= page.last; s = page.next[s]) out.insert(page.base + s);
    return out;
}
