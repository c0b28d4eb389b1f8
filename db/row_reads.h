// What a piece of kept work read of the tables that its keeper follows row
// by row: each row with its row stamp (db_table::row_stamp), and for the
// rows that hold a value in an indexed column, their set and the newest of
// their stamps, so that rows added, removed or changed all show.  A piece
// of work that read what no table holds (the clock) is marked, and is
// never current.
//
// The keeper names its followed tables by their place in its own list,
// handed to `start` while the work is made and to `current` when it is
// checked (rest/kept_pieces.h keeps list answers this way).
//
// A row whose stamp changed still holds what the work read of it when no
// column that the keeper's work reads changed in any row since the work
// began, nor any row as a whole (db_table::column_stamp, whole_row_stamp):
// the keeper notes those columns (`column_reads`) and hands `current` the
// newest stamp of each followed table's.  A change of a cell no piece of
// work shows (a picture's bytes, an extension's last call for a list that
// does not show it) so keeps every piece.
//
// Scale: a row costs 16 bytes and one stamp read per check; the first four
// rows are held in the record itself.  Control half only (the tables are
// its own).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"
#include "db/schema.h"

class db_table;

// The tables that the account lists follow row by row, at these places:
// an account's "users" row, its extension's row and its registrations.
enum : int { followed_users = 0, followed_extensions = 1, followed_registrations = 2 };
constexpr table_id account_rows[] = {table_id::users, table_id::extensions};
constexpr table_id account_state_rows[] = {table_id::users, table_id::extensions, table_id::registrations};
// The lists that show whether an account has a picture follow the rows of
// "images" too, after those (`followed_pictures_after_accounts` in a list
// following `account_picture_rows`, `followed_pictures_after_states` in
// one following `account_state_picture_rows`).
constexpr table_id account_picture_rows[] = {table_id::users, table_id::extensions, table_id::images};
constexpr table_id account_state_picture_rows[] = {table_id::users, table_id::extensions, table_id::registrations,
                                                   table_id::images};
enum : int { followed_pictures_after_accounts = 2, followed_pictures_after_states = 3 };

// The columns of its followed tables that a keeper's work reads.  While a
// `noting_columns` scope is open on the thread, every column of those
// tables looked up by name (db_table::column_index, which every cell read
// by name and every query goes through) or read whole (get_row) enters the
// set.  Makers look their columns up inside the request (they all do, in
// the readers they make at their first piece of work); a column number
// kept from an earlier request would not be seen.
class column_reads {
public:
    // The followed tables, by their place (the same tables while the set
    // is kept).
    void follow(std::span<db_table* const> tables);
    // Forgets every column.
    void clear();
    void note(const db_table& table, int column);
    // The newest change of what was read of followed table `table`: of its
    // noted columns, and of its rows as a whole.
    uint64_t stamp(int table) const;
    // Every column noted from here on is noted in `also` too (null: in
    // none), which follows the same tables.
    void note_also(column_reads* also) { also_ = also; }
    // True when column `column` of followed table `table` was read.
    bool noted(int table, int column) const {
        const std::vector<bool>& noted = noted_[static_cast<size_t>(table)];
        return column >= 0 && static_cast<size_t>(column) < noted.size() && noted[static_cast<size_t>(column)];
    }

private:
    std::vector<db_table*> tables_;
    std::vector<std::vector<int>> columns_;  // by table, in the order noted
    std::vector<std::vector<bool>> noted_;   // by table and column
    column_reads* also_ = nullptr;
};

class noting_columns {
public:
    explicit noting_columns(column_reads& reads);
    ~noting_columns();
    noting_columns(const noting_columns&) = delete;
    noting_columns& operator=(const noting_columns&) = delete;

private:
    column_reads* outer_;
};

// The open scope's set on this thread; null outside every scope.
extern constinit thread_local column_reads* open_column_reads;

class row_reads {
public:
    // Forgets what was read; the work about to be made reads `tables`.
    void start(std::span<db_table* const> tables);
    // Row `id` of the followed table number `table`.
    void row(int table, int32_t id);
    // The rows of that table whose indexed column `column` holds `value`
    // (a column without an index makes the work never current).
    void rows_where(int table, int column, const str& value);
    // The work shows what no table holds: never current.
    void made_each_time() { kept_ = false; }
    bool kept() const { return kept_; }
    // The work holds until the scheduler clock (core/clock.h) reaches
    // `ns` (a registration that runs out), whatever the rows.
    void until(uint64_t ns) { until_ = ns < until_ ? ns : until_; }
    uint64_t valid_until() const { return until_; }
    // True when every row read has the stamp it had (rows, and the sets
    // of rows with their newest stamp), or changed in no column that the
    // keeper's work reads (`read_stamps`, by followed table: the newest
    // change of those columns, column_reads::stamp), in the same followed
    // tables, and the clock is before `valid_until` (`now`).  The rows of a
    // table whose change stamp is older than the work's start are not read
    // again.  Work found current takes the stamps of now, as if made now
    // (so that a later change of a read column finds only the rows that
    // changed after this check).
    bool current(std::span<db_table* const> tables, std::span<const uint64_t> read_stamps, uint64_t now);
    // True when `other` read the same rows and sets of rows (whatever
    // their stamps).
    bool same_reads(const row_reads& other) const;
    // What was read: `row(table, id)` for every row, the rows of each set
    // included, and `set(table, column, value)` for every set of rows.
    template <class R, class S>
    void each_read(R&& row, S&& set) const {
        for (int i = 0; i < row_count_; ++i) row(rows_[i].table, rows_[i].id);
        for (const row_source& r : more_rows_) row(r.table, r.id);
        for (const set_source& s : sets_) {
            set(s.table, s.column, s.value);
            for (int32_t id : s.rows) row(s.table, id);
        }
    }

private:
    struct row_source {
        int32_t table;
        int32_t id;
        uint64_t stamp;
    };
    struct set_source {
        int32_t table;
        int32_t column;
        uint64_t stamp;  // the newest of the rows'
        str value;
        id_set rows;
    };
    static constexpr int held_rows = 4;
    row_source rows_[held_rows] = {};  // the first rows read, then `more_rows_`
    int32_t row_count_ = 0;
    std::vector<row_source> more_rows_;
    std::vector<set_source> sets_;
    std::span<db_table* const> tables_;  // while the work is made
    uint64_t started_ = 0;               // a stamp drawn as the work began: newer than every table's then
    uint64_t until_ = ~uint64_t{0};
    bool kept_ = true;
};
