#include "db/row_reads.h"

#include <algorithm>

#include "db/db_table.h"
#include "db/read_record.h"

namespace {

uint64_t newest_stamp(const db_table& t, const id_set& rows) {
    uint64_t newest = 0;
    for (int32_t id : rows) newest = std::max(newest, t.row_stamp(id));
    return newest;
}

}  // namespace

void row_reads::start(std::span<db_table* const> tables) {
    row_count_ = 0;
    more_rows_.clear();
    sets_.clear();
    set_tables_ = 0;
    tables_ = tables;
    started_ = next_change_stamp();
    until_ = ~uint64_t{0};
    kept_ = true;
}

void row_reads::row(int table, int32_t id) {
    row_source r{table, id, tables_[static_cast<size_t>(table)]->row_stamp(id)};
    if (row_count_ < held_rows)
        rows_[row_count_++] = r;
    else
        more_rows_.push_back(r);
}

void row_reads::rows_where(int table, int column, const str& value) {
    const db_table& t = *tables_[static_cast<size_t>(table)];
    bool indexed = false;
    const id_set* rows = t.indexed_rows(column, value, indexed);
    if (!indexed) {
        kept_ = false;
        return;
    }
    id_set held = rows ? *rows : id_set();
    uint64_t stamp = newest_stamp(t, held);
    sets_.push_back(set_source{table, column, stamp, value, std::move(held)});
    set_tables_ |= 1u << (table & 31);
}

bool row_reads::current(std::span<db_table* const> tables, uint64_t now) const {
    if (!kept_ || now >= until_) return false;
    // A table unchanged since the work began holds every row as it was read.
    auto changed = [&](int32_t table) { return tables[static_cast<size_t>(table)]->change_stamp() > started_; };
    auto same = [&](const row_source& r) {
        return !changed(r.table) || tables[static_cast<size_t>(r.table)]->row_stamp(r.id) == r.stamp;
    };
    for (int i = 0; i < row_count_; ++i)
        if (!same(rows_[i])) return false;
    for (const row_source& r : more_rows_)
        if (!same(r)) return false;
    bool any_set_changed = false;
    for (uint32_t bits = set_tables_; bits != 0; bits &= bits - 1)
        any_set_changed = any_set_changed || changed(__builtin_ctz(bits));
    if (!any_set_changed) return true;
    for (const set_source& s : sets_) {
        if (!changed(s.table)) continue;
        const db_table& t = *tables[static_cast<size_t>(s.table)];
        bool indexed = false;
        const id_set* rows = t.indexed_rows(s.column, s.value, indexed);
        if (rows ? !(*rows == s.rows) : !s.rows.empty()) return false;
        if (rows && newest_stamp(t, *rows) != s.stamp) return false;
    }
    return true;
}
