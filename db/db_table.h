// Tables in memory: named tables of rows addressed by (row id, column name).
//
// A `db_table` keeps every row in memory, in pages of 1024 row slots (one
// page per range of 1024 row ids) held in a map ordered by page number, with
// a directory beside it so that finding a row costs two array steps.  Each
// page chains its used slots, so walks, steps and scans cost one step per
// row.  Cells are `str` values held by column index; a never-written cell is
// the empty string, and an empty and a missing value are the same thing
// everywhere.  Columns declared indexed keep a `value_index` that follows
// every change; queries use it for their first condition and scan the table
// in id order otherwise.
//
// Scale: the control half reads cells on every call, registration and web
// request, so `get` and the indexed queries are the hottest calls of the
// system: a cell read is a column-name hash lookup, two directory steps and a
// slot access, and an indexed first match is one index lookup.
//
// Hazards:
//  - Tables belong to the control half: every operation runs under
//    `ctrl_run_mutex` (`get`, `is_encrypted`, `first` and `count` check it).
//  - Query results are `id_set` values, never live views: a result may be
//    kept and walked while rows change.  Code that deletes rows while walking
//    a table collects the ids first (`all_rows`, `select`) and deletes after.
//  - A `db_row` reference (from `row` or `make_row`) is valid only until the
//    next change of the table.
//  - Row files are written only through `write_row`: pass `db_write::silent`
//    or `db_write::notify` to `set`, or set several cells with
//    `db_write::none` and write the row once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"
#include "db/value_index.h"

// One row: its dirty flag, object id and one value per declared column, in
// one allocation (the values follow the record).
struct db_row {
    bool dirty;
    int32_t column_count;
    str object_id;

    str* values() { return reinterpret_cast<str*>(this + 1); }
    const str* values() const { return reinterpret_cast<const str*>(this + 1); }
    // The value of column c; the caller checks c < column_count.
    const str& value(int c) const { return values()[c]; }
    // The value of column c (from `column_index`), empty for no such column:
    // for a reader of many cells of one row, who finds the row once.
    const str& cell(int c) const { return c >= 0 && c < column_count ? values()[c] : empty_str; }

    // A clean row with `columns` empty values and no object id.
    static db_row* make(int columns);
    // A copy with its flag, values and object id.
    static db_row* copy(const db_row& other);
    // The row moved into a record with `columns` values (new ones empty).
    static db_row* grow(db_row* row, int columns);
    static void destroy(db_row* row);
};
static_assert(sizeof(db_row) % alignof(str) == 0);

constexpr int db_page_slots = 1024;

// The rows of one range of 1024 ids and the chain of its used slots: while
// the page holds rows, next[s] is the lowest used slot above s for every s
// from first up to last - 1 and prev[s] the highest used slot below s for
// every s from first + 1 up to last; next[last] > last and prev[first] <
// first.  Entries outside first..last mean nothing.
struct db_page {
    db_row* rows[db_page_slots];
    // The table's change stamp of each row's last change (a value, the
    // object id, or the row made): equal stamps, equal row.  Beside the
    // rows, so that a reader of many rows' stamps reads them in sequence.
    uint64_t stamps[db_page_slots];
    int16_t count;
    int32_t base;  // row id of slot 0
    int16_t first;
    int16_t last;
    int16_t next[db_page_slots];
    int16_t prev[db_page_slots];

    db_page();
    db_page(const db_page& other);
    db_page& operator=(const db_page&) = delete;
    ~db_page();
    // Empties the chain; the slots and chain arrays keep their contents.
    void reset();
    // Chains the slot of `id`, whose row the caller has just stored.
    void insert_slot(int id);
    // Unchains the slot of `id`, whose row the caller has deleted and nulled.
    // The slot's own chain entries stay, so a step from the id of a row just
    // deleted still reaches its neighbours.
    void remove_slot(int id);
    // Null when the chain is sound: `count` rows, all of them between
    // `first` and `last` (an empty page has first = db_page_slots and
    // last = 0), and every slot in that range, held or not, steps by `next`
    // to the row after it and by `prev` to the row before it; otherwise what
    // is broken.  One pass over the slots; insert_slot and remove_slot run
    // it when the invariant checks are built in (core/invariants.h).
    const char* check_invariants() const;
};

// Called after a row has been written or deleted (table name, row id).
using db_change_hook = void (*)(const str& table, int id);

// What `db_table::set` does after storing a value: nothing more (the row
// stays dirty until it is written), write the row's file at once, or write
// it and call the table's change hook.
enum class db_write : uint8_t { none, silent, notify };

class db_table {
public:
    explicit db_table(bool persistent);
    ~db_table();
    db_table(const db_table&) = delete;
    db_table& operator=(const db_table&) = delete;

    // Table settings.
    const str& name() const { return name_; }
    bool persistent() const { return persistent_; }
    void set_persistent(bool on) { persistent_ = on; }
    // Renewed (from one clock that only rises, db/read_record.h) by every
    // change of a cell, a row, a column or an object id: equal stamps, equal
    // contents.
    uint64_t change_stamp() const { return change_stamp_; }
    // The stamp of row `id`'s last change (db_row::stamp), 0 without such a
    // row: a reader that kept something made of one row knows by it whether
    // the row is still what it read.  A row deleted and made again has a
    // new stamp.
    uint64_t row_stamp(int id) const;
    // Renewed when the columns are declared anew (added, or their flags
    // changed) and when every row is replaced (a load, `delete_all`): what
    // the row stamps cannot tell.
    uint64_t shape_stamp() const { return shape_stamp_; }
    // The stamp of the last change of a cell of column `c` in any row (0
    // for no such column), and of the last change of a row that was not
    // one cell's (a row made, read from its file or put back, an object
    // id, a row removed): a reader that kept something made of some
    // columns of some rows knows by them whether those columns may have
    // changed in any row, and whether rows came or went.
    uint64_t column_stamp(int c) const {
        return c >= 0 && static_cast<size_t>(c) < column_stamps_.size() ? column_stamps_[static_cast<size_t>(c)] : 0;
    }
    uint64_t whole_row_stamp() const { return whole_row_stamp_; }
    // The rows changed after stamp `since` (a change stamp of this table),
    // from a journal of the last `journal_entries` changes that the table
    // keeps once `keep_journal` was called: `each(id, column)` for every
    // change, newest first, with the column of a cell that changed or -1
    // for a change of the row as a whole (made, removed, read again, its
    // object id).  False, and nothing called, when the journal does not
    // reach back to `since` (more changes since, or a change of the
    // table's shape): a reader that kept something made of some rows then
    // looks at every row it read.
    void keep_journal();
    template <class F>
    bool changes_since(uint64_t since, F&& each) const;
    static constexpr uint32_t journal_entries = 256;
    bool auto_create() const { return auto_create_; }
    void clear_auto_create() { auto_create_ = false; }
    bool binary_format() const { return binary_format_; }
    void set_binary_format(bool on) { binary_format_ = on; }
    int32_t next_row_id() const { return next_id_; }
    int32_t saved_next_id() const { return saved_next_id_; }
    // The hook may read the table but must not create or delete its rows.
    void set_hook(db_change_hook hook) { hook_ = hook; }

    // Columns.  Declaring a name again keeps its index and changes its flags;
    // an empty name is ignored.
    void add_column(const str& name, bool indexed, bool encrypted);
    void add_indexed_column(const str& name, bool indexed) { add_column(name, indexed, false); }
    void add_plain_column(const str& name) { add_column(name, false, false); }
    // -1 when the table has no such column.
    int column_index(const str& name) const;
    int column_count() const { return static_cast<int>(column_names_.size()); }
    bool is_encrypted(const str& column) const;
    bool column_encrypted(int column) const;
    // The column names in name order.
    std::vector<str> column_names() const;
    // The name of column c; empty when there is none.
    const str& column_name(int c) const;

    // Cells.
    str get(int id, const str& column) const;
    // The same cell in place, for reads that copy nothing: valid until the
    // row or the table changes; `empty_str` without such a row or column.
    const str& cell(int id, const str& column) const;
    void get_row(int id, std::map<str, str>& out) const;
    // Stores the value (creating the row when the table does so), and then
    // writes the row as `write` says.  False when that write failed: the row
    // is then back as its file holds it (`write_row`).
    bool set(int id, const str& column, const str& value, db_write write);
    void set_row(int id, const std::map<str, str>& values, bool mark_dirty);
    void mark_dirty(int id);
    void clear_row(int id);

    // Rows.
    int new_row(bool write);
    // The row of that id, created empty (and clean) when missing.  Touches
    // neither the next row id nor the value indexes; for the row operations
    // and the row-file reader.
    db_row& make_row(int id);
    void delete_row(int id);
    void delete_rows(const id_set& ids);
    void delete_where(const str& column, const str& value);
    void delete_where2(const str& c1, const str& v1, const str& c2, const str& v2);
    void delete_where3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3);
    void delete_where4(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3,
                       const str& c4, const str& v4);
    // Deletes every row (removing their files, calling the hook for each),
    // empties the object-id map and starts the row ids again from 1.
    void delete_all();

    // Persistence and replication bookkeeping.  Memory holds what the disk
    // holds: a row whose file cannot be written (or removed) goes back to
    // what its file holds (`restore_row`), and `write_row` says so with
    // false; a next-id file that cannot be replaced counts as not saved,
    // so that the next change tries again.  (A write that the serving
    // writer takes returns at once; if it fails, the serving thread puts
    // the row back later, web/durable_answers.h.)
    //
    // The next id that a load finds is the higher of the next-id file and
    // the highest row file + 1, so the next-id file is replaced only when the
    // files would give less than the ids handed out: before a delete of the
    // top row (or of any row while the top row's file is not known), and at
    // a new row when the row handed out before it has not reached its file.
    // The file of a new row at the top gives its next id by itself.
    bool write_row(int id, bool notify);
    void save_next_id();
    // Puts the row back to what its file holds, as a load would read it:
    // gone when there is no file; the change hook is called.  Nothing for a
    // table without files.
    void restore_row(int id);
    // The saved next id back to what the next-id file holds.
    void restore_next_id();
    // The column's value in the row's stored file, also for a column that is
    // no longer declared (values of older data); empty when the file or the
    // column is missing or the tables have no files.
    str read_stored_column(int id, const str& column) const;
    // Sets the name, empties the rows, the value indexes and the object-id
    // map, sets the next row id to 1 and reads the table's files (when the
    // row-file layer is present).
    void load(const str& name);
    str object_id(int id) const;
    void set_object_id(int id, const str& object_id);
    // For the row-file reader while loading: maps the object id of a row
    // (made with `make_row`) without writing it; enters a filled row in the
    // value indexes and raises the next row id past it; sets the next row id
    // read from the next-id file as the saved one.
    void map_object_id(int id, const str& object_id);
    void index_loaded_row(int id);
    void set_loaded_next_id(int32_t next);
    // A row whose file is damaged stays out of the table until the next
    // load: its id is never given to a new row, no write creates it, and its
    // file is neither rewritten nor removed, so that repairing the file (or
    // putting the kept copy back) restores the row.  The start-up checks keep
    // the rows that point at it.
    void quarantine_row(int id);
    bool quarantined(int id) const { return quarantined_.contains(id); }
    const id_set& quarantined_rows() const { return quarantined_; }
    // The id of the row carrying the object id, as decimal text; empty when
    // none.
    str find_object_id(const str& object_id) const;

    // Pages and id order.
    bool exists(int id) const;
    // The row of that id, or a shared empty row without values.
    const db_row& row(int id) const;
    // The cell of row `id` at column position `c` (from `column_index`, which
    // a reader of many rows asks once); empty for no such row or column.
    const str& cell_at(int id, int c) const;
    int first() const;
    int next(int id) const;
    int last() const;
    int prev(int id) const;
    uint32_t row_count() const;
    uint32_t size() const { return row_count(); }
    id_set all_rows() const;

    // (Re)builds the value index of a column from every row.
    void build_index(int column);

    // First match: the lowest matching row id, 0 when none.
    int find(const str& c1, const str& v1) const;
    int find2(const str& c1, const str& v1, const str& c2, const str& v2) const;
    int find3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3) const;
    int find4(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3, const str& c4,
              const str& v4) const;
    int search(const str& c1, const str& v1) const { return find(c1, v1); }
    int search2(const str& c1, const str& v1, const str& c2, const str& v2) const { return find2(c1, v1, c2, v2); }
    int search3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3) const {
        return find3(c1, v1, c2, v2, c3, v3);
    }

    // All matches.
    id_set select(const str& c1, const str& v1) const;
    id_set select2(const str& c1, const str& v1, const str& c2, const str& v2) const;
    id_set select3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3) const;
    id_set select_not(const str& column, const str& value) const;

    int count(const str& c1, const str& v1) const;
    // The rows whose column `c` (from `column_index`) holds `value`, as the
    // column's index holds them (valid until the table changes); null when
    // no row holds it.  `indexed` is false, and the result null, for a
    // column without an index.
    const id_set* indexed_rows(int c, const str& value, bool& indexed) const;
    int count(const str& c1, const str& v1, const str& c2, const str& v2) const;

    // True when some row holds v1 in c1 and a value beginning with `prefix`
    // in c2.
    bool find_prefix(const str& c1, const str& v1, const str& c2, const str& prefix) const;

    // Distinct values of an indexed column in value order (cleared first).
    void distinct_values(const str& column, std::vector<str>& out) const;
    void distinct_values2(const str& column, const str& c2, const str& v2, std::vector<str>& out) const;
    void distinct_values3(const str& column, const str& c2, const str& v2, const str& c3, const str& v3,
                          std::vector<str>& out) const;

    // {"idx":next id,"size":rows,"col":columns,"lookup":{"column":values,...}}
    str index_stats() const;

    // Ordered walks: the highest match, and steps to the next or previous row
    // holding the same values as the given row in the named columns.
    int find_last(const str& c1, const str& v1) const;
    int find_last2(const str& c1, const str& v1, const str& c2, const str& v2) const;
    int find_last3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3) const;
    int next_same(int id, const str& c1) const;
    int next_same2(int id, const str& c1, const str& c2) const;
    int next_same3(int id, const str& c1, const str& c2, const str& c3) const;
    int prev_same(int id, const str& c1) const;
    int prev_same2(int id, const str& c1, const str& c2) const;
    int prev_same3(int id, const str& c1, const str& c2, const str& c3) const;

    // A condition of a query: a column index and the value it must hold.
    struct condition {
        int column;
        const str* value;
    };

private:
    bool write_after_set(int id, db_write write);
    void note_top_row_stored(int id);
    // Takes row `id` (`r`) out of the pages and the value indexes, in
    // memory only.
    void drop_row(int id, db_row* r);
    void keep_next_id_past_delete(int id);
    void raise_loaded_next_id(int id);

    static constexpr int dir_chunk_bits = 10;
    static constexpr int dir_chunk_pages = 1 << dir_chunk_bits;

    struct column_slot {
        uint32_t hash;
        int32_t column;  // -1 for a free slot
    };

    // Directory lookups.
    db_page* page_of(int id) const;
    db_row* find_row(int id) const;
    void dir_set(int page_number, db_page* page);

    void note_change();
    // A change of row `id`: the table's stamp renewed and given to the row
    // (and to the column of the cell that changed, or as a whole row's).
    void note_row_change(int id);
    void note_cell_change(int id, int c);
    void note_shape_change();
    void rebuild_column_hash();
    void destroy_rows();
    void log_missing_row(int id) const;
    void refuse_unnamed_write(int id) const;
    db_row* grow_row(db_page& page, int slot);

    // Query plans shared by the members of each family.
    bool resolve(const str* const* names, const str* const* values, int n, condition* out) const;
    bool row_matches(const db_row& r, const condition* conds, int from, int n) const;
    int find_n(const condition* conds, int n) const;
    id_set select_driven(const condition* conds, int n, int skip) const;
    id_set select_scan(const condition* conds, int n) const;
    int count_n(const condition* conds, int n) const;
    void delete_where_n(const condition* conds, int n);
    int find_last_n(const condition* conds, int n) const;
    int step_same(int id, const str* const* names, int n, bool upwards) const;
    void distinct_values_n(const str& column, const condition* more, int n, bool more_ok, std::vector<str>& out) const;

    // Object ids map by their key: bytes 4-11 then bytes 0-3.
    std::map<str, int32_t> object_ids_;
    str name_;
    int32_t next_id_ = 1;
    // The next id in the next-id file, and the one that the row files give
    // (past the highest row read at load or written at the top).
    int32_t saved_next_id_ = 0;
    int32_t rows_next_id_ = 1;
    std::map<str, int32_t> columns_;
    std::vector<bool> encrypted_;
    std::map<int32_t, db_page> pages_;
    bool persistent_;
    bool auto_create_ = true;
    bool binary_format_ = false;
    db_change_hook hook_ = nullptr;
    std::map<int32_t, value_index> indexes_;
    id_set quarantined_;
    // A restore in progress: a write that its change hook makes of the
    // same rows puts nothing back again.
    bool restoring_ = false;
    uint64_t change_stamp_;
    // The journal of the last changes (a ring, null until kept), the count
    // of entries ever written, and the stamp after which it holds every
    // change.
    struct journal_entry {
        uint64_t stamp;
        int32_t id;
        int32_t column;
    };
    std::unique_ptr<journal_entry[]> journal_;
    uint64_t journal_written_ = 0;
    uint64_t journal_from_ = 0;
    void note_in_journal(int id, int column);
    uint64_t shape_stamp_;
    uint64_t whole_row_stamp_;
    std::vector<uint64_t> column_stamps_;

    // Beside the maps, for speed: the column names by index, an open hash
    // table from column name to index, the value index of each column (null
    // when unindexed), and the page directory (chunks of 1024 page pointers
    // by page number / 1024).
    std::vector<str> column_names_;
    std::vector<column_slot> column_hash_;
    uint32_t column_hash_mask_ = 0;
    std::vector<value_index*> index_by_column_;
    std::vector<std::unique_ptr<db_page*[]>> page_dir_;
};

// Inline: every cell read and row-stamp check finds its row through them.
inline db_page* db_table::page_of(int id) const {
    if (id <= 0) return nullptr;
    uint32_t p = static_cast<uint32_t>(id) >> 10;
    uint32_t top = p >> dir_chunk_bits;
    if (top >= page_dir_.size()) return nullptr;
    db_page* const* chunk = page_dir_[top].get();
    return chunk ? chunk[p & (dir_chunk_pages - 1)] : nullptr;
}

inline db_row* db_table::find_row(int id) const {
    db_page* page = page_of(id);
    return page ? page->rows[id & (db_page_slots - 1)] : nullptr;
}

inline uint64_t db_table::row_stamp(int id) const {
    const db_page* page = page_of(id);
    return page && page->rows[id & (db_page_slots - 1)] ? page->stamps[id & (db_page_slots - 1)] : 0;
}

template <class F>
bool db_table::changes_since(uint64_t since, F&& each) const {
    if (!journal_ || since < journal_from_) return false;
    for (uint64_t n = journal_written_; n > 0; --n) {
        const journal_entry& e = journal_[(n - 1) % journal_entries];
        if (e.stamp <= since) break;
        each(e.id, e.column);
    }
    return true;
}

// The services the tables use from the row-file layer and from the
// replication of rows.  Until those are present every hook is absent and the
// tables live in memory only.
struct db_row_file_hooks {
    // Writes the file of an existing, dirty row of a persistent table; false
    // when the file could not be replaced (the row then stays dirty, so the
    // next write of the row tries again).
    bool (*write_row_file)(const db_table& table, int id) = nullptr;
    // Removes the file of a row that no longer exists; false when the file
    // is still there.
    bool (*remove_row_file)(const db_table& table, int id) = nullptr;
    // Replaces the next-id file with the table's next row id; false when it
    // could not.
    bool (*write_next_id_file)(const db_table& table) = nullptr;
    // Reads the row files of a persistent table into it; one row's file,
    // and the next-id file.
    void (*read_row_files)(db_table& table) = nullptr;
    void (*read_row_file)(db_table& table, int id) = nullptr;
    // The number the next-id file holds, 0 for none.
    int32_t (*stored_next_id)(const db_table& table) = nullptr;
    // Reads one column from the file of a row.
    str (*read_stored_column)(const db_table& table, int id, const str& column) = nullptr;
};
db_row_file_hooks& db_row_file_hooks_to_install();

struct db_replication_hooks {
    // A written row: table name, row id, object id, every column's value.
    // Called only when the row's file was written.
    void (*replicate_row)(const str& table, int id, const str& object_id, const std::map<str, str>& values) = nullptr;
    // A deleted row of a persistent table.
    void (*replicate_row_deleted)(const str& table, int id, const str& object_id) = nullptr;
};
db_replication_hooks& db_replication_hooks_to_install();

// Replication mode: decided when the settings are loaded (on while the
// setting `replication_server` is not empty).
void set_replication_mode(bool on);
bool replication_mode();

// The maker of 12-byte object ids, installed at start-up by its owner.
void set_object_id_maker(str (*maker)());
bool object_id_maker_installed();

// True while this server is a failover standby that has not taken over; the
// tables then write and remove no file.  Installed by the failover service.
void set_failover_standby_test(bool (*standby)());
bool failover_standby_test_installed();
// True while this server is a failover standby that has not taken over.
bool failover_standby();

// Hands a deleted row of a persistent table to the replication, when its
// hook is installed (the disk tables call it too).
void replicate_row_deleted(const str& table, int id, const str& object_id);

// The key under which an object id is mapped: bytes 4-11, then bytes 0-3.
str object_id_key(const str& object_id);
