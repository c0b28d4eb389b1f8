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
    // The set is made of the column's values.
    if (open_column_reads) open_column_reads->note(t, column);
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

bool row_reads::current(std::span<db_table* const> tables, std::span<const uint64_t> read_stamps, uint64_t now) {
    if (!kept_ || now >= until_) return false;
    // A table unchanged since the work began holds every row as it was read.
    auto changed = [&](int32_t table) { return tables[static_cast<size_t>(table)]->change_stamp() > started_; };
    // A row changed since holds what was read of it while nothing read of
    // its table changed: rows made, read or removed renew the whole-row
    // stamp, so that the rows of such a table, and its sets of rows, are
    // what they were.  Their stamps are then taken anew.
    auto read_same = [&](int32_t table) { return read_stamps[static_cast<size_t>(table)] <= started_; };
    bool any_changed = false;
    auto same = [&](row_source& r) {
        if (!changed(r.table)) return true;
        any_changed = true;
        const uint64_t stamp = tables[static_cast<size_t>(r.table)]->row_stamp(r.id);
        if (stamp == r.stamp) return true;
        if (!read_same(r.table)) return false;
        r.stamp = stamp;
        return true;
    };
    for (int i = 0; i < row_count_; ++i)
        if (!same(rows_[i])) return false;
    for (row_source& r : more_rows_)
        if (!same(r)) return false;
    for (set_source& s : sets_) {
        if (!changed(s.table)) continue;
        any_changed = true;
        const db_table& t = *tables[static_cast<size_t>(s.table)];
        if (!read_same(s.table)) {
            bool indexed = false;
            const id_set* rows = t.indexed_rows(s.column, s.value, indexed);
            if (rows ? !(*rows == s.rows) : !s.rows.empty()) return false;
        }
        const uint64_t stamp = newest_stamp(t, s.rows);
        if (stamp != s.stamp && !read_same(s.table)) return false;
        s.stamp = stamp;
    }
    // Every stamp is now: the work holds as work made now would.
    if (any_changed) started_ = next_change_stamp();
    return true;
}

bool row_reads::same_reads(const row_reads& other) const {
    auto same_row = [](const row_source& a, const row_source& b) { return a.table == b.table && a.id == b.id; };
    if (row_count_ != other.row_count_ || more_rows_.size() != other.more_rows_.size() ||
        sets_.size() != other.sets_.size())
        return false;
    for (int i = 0; i < row_count_; ++i)
        if (!same_row(rows_[i], other.rows_[i])) return false;
    for (size_t i = 0; i < more_rows_.size(); ++i)
        if (!same_row(more_rows_[i], other.more_rows_[i])) return false;
    for (size_t i = 0; i < sets_.size(); ++i) {
        const set_source &a = sets_[i], &b = other.sets_[i];
        if (a.table != b.table || a.column != b.column || !(a.value == b.value) || !(a.rows == b.rows)) return false;
    }
    return true;
}

// ---- the columns read ----

constinit thread_local column_reads* open_column_reads = nullptr;

void column_reads::follow(std::span<db_table* const> tables) {
    if (tables.size() == tables_.size() && std::equal(tables.begin(), tables.end(), tables_.begin())) return;
    tables_.assign(tables.begin(), tables.end());
    columns_.assign(tables_.size(), {});
    noted_.assign(tables_.size(), {});
}

void column_reads::clear() {
    for (std::vector<int>& columns : columns_) columns.clear();
    for (std::vector<bool>& noted : noted_) noted.clear();
}

void column_reads::note(const db_table& table, int column) {
    if (column < 0) return;
    if (also_) also_->note(table, column);
    for (size_t t = 0; t < tables_.size(); ++t) {
        if (tables_[t] != &table) continue;
        std::vector<bool>& noted = noted_[t];
        const size_t c = static_cast<size_t>(column);
        if (c >= noted.size()) noted.resize(std::max(static_cast<size_t>(table.column_count()), c + 1));
        if (!noted[c]) {
            noted[c] = true;
            columns_[t].push_back(column);
        }
        return;
    }
}

uint64_t column_reads::stamp(int table) const {
    const db_table& t = *tables_[static_cast<size_t>(table)];
    uint64_t newest = t.whole_row_stamp();
    for (int c : columns_[static_cast<size_t>(table)]) newest = std::max(newest, t.column_stamp(c));
    return newest;
}

noting_columns::noting_columns(column_reads& reads) : outer_(open_column_reads) { open_column_reads = &reads; }

noting_columns::~noting_columns() { open_column_reads = outer_; }
