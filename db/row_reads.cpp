#include "db/row_reads.h"

#include <algorithm>

#include "db/db_table.h"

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
    tables_ = tables;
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
}

bool row_reads::current(std::span<db_table* const> tables, uint64_t now) const {
    if (!kept_ || now >= until_) return false;
    for (int i = 0; i < row_count_; ++i)
        if (tables[static_cast<size_t>(rows_[i].table)]->row_stamp(rows_[i].id) != rows_[i].stamp) return false;
    for (const row_source& s : more_rows_)
        if (tables[static_cast<size_t>(s.table)]->row_stamp(s.id) != s.stamp) return false;
    for (const set_source& s : sets_) {
        const db_table& t = *tables[static_cast<size_t>(s.table)];
        bool indexed = false;
        const id_set* rows = t.indexed_rows(s.column, s.value, indexed);
        if (rows ? !(*rows == s.rows) : !s.rows.empty()) return false;
        if (rows && newest_stamp(t, *rows) != s.stamp) return false;
    }
    return true;
}
