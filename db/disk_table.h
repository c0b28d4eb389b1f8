// Disk tables: tables whose rows live only in their row files.
//
// The large append-mostly tables (call detail records, statistics, logins,
// e-mails, chats) would not fit in memory as `db_table`s.  A `disk_table`
// keeps in memory only the set of existing row ids, an index of the columns
// declared indexed (value -> rows and row -> value) and one cached row; the
// row files ("<table>/<id>.xml", always in the TLVB form) hold the rest.
// Searches, counts and reads of indexed columns never touch the disk;
// reading another column loads the row's file into the cache.  The index is
// kept in index files (db/index_file.h) so that opening a table does not read
// every row file.
//
// Scale: hundreds of thousands to millions of rows per table; memory grows
// with rows x indexed columns only.
//
// Hazards:
//  - Everything runs in the control half under `ctrl_run_mutex`; nothing
//    here asserts it.
//  - One cache and one cursor per table, shared by every user: a caller that
//    sets cells with write false writes the row before it touches another
//    row of the table, and two walks of one table cannot interleave.  A walk
//    that deletes rows collects the ids first (`select`, `delete_rows`).
//  - Disk tables never create rows on write and never encipher values.
//  - Row files and bucket snapshots are replaced through a temporary file
//    and a rename; journal records are appended.  A crash loses at most the
//    row being written; the index files are checked and, when they disagree,
//    rebuilt from the row files at the next open.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"
#include "db/index_file.h"

class disk_table {
public:
    // The value of each row of one indexed column, by row id, in pages of
    // one bucket each with a bitmap of the ids that hold a value.  A row's
    // value is held as a pointer to the key of its entry in the value sets,
    // which lives as long as the entry's set holds the row.
    class row_value_map {
    public:
        bool contains(int id) const;
        // Null when the map holds no value for the id.
        const str* find(int id) const;
        // `value` is the key of the value's entry in the value sets.
        void put(int id, const str* value);
        void erase(int id);
        int64_t size() const { return size_; }
        // True when both maps hold values for the same ids.
        bool same_ids(const row_value_map& other) const;
        void clear();

    private:
        struct page {
            const str* values[index_bucket_ids] = {};
            uint64_t bits[index_bucket_ids / 64] = {};
            int32_t count = 0;
        };
        const page* page_of(int id) const;
        std::vector<std::unique_ptr<page>> pages_;
        int64_t size_ = 0;
    };

    // The index of one indexed column.  A value whose set became empty may
    // keep its entry; lookups treat it as missing.
    struct index_entry {
        std::map<str, id_set> value_sets;
        row_value_map row_values;
        str column_name;
    };

    disk_table() = default;
    disk_table(const disk_table&) = delete;
    disk_table& operator=(const disk_table&) = delete;

    const str& name() const { return name_; }
    int32_t next_row_id() const { return next_id_; }
    int32_t saved_next_id() const { return saved_next_id_; }

    // Columns.  A name already declared is left as it is.
    void add_column(const str& name, bool indexed);
    void add_plain_column(const str& name) { add_column(name, false); }
    int column_index(const str& name) const;
    int column_count() const { return static_cast<int>(column_names_.size()); }
    // The index entry of column c; null when it is not indexed.
    const index_entry* index_of(int c) const;

    // Rows and cells.
    bool exists(int id) const { return id > 0 && row_ids_.contains(id); }
    uint32_t size() const { return static_cast<uint32_t>(row_ids_.size()); }
    str get(int id, const str& column);
    void get_row(int id, std::map<str, str>& out);
    void set(int id, const str& column, const str& value, bool write);
    void set_row(int id, const std::map<str, str>& values);
    int new_row(bool write);
    // Writes the cached row to its row file and flushes the bucket's
    // journal; false when the row file could not be replaced: the row is
    // then back as its file holds it (`restore_row`).
    bool write_row(int id);
    // Puts the row back to what its file holds: its indexed values as the
    // file gives them, or gone from the index when there is no file (the
    // index files are told, as for a delete).  A write that the serving
    // writer took and that failed is put back this way by the serving
    // thread (web/durable_answers.h).
    void restore_row(int id);
    void load_row(int id);
    void delete_row(int id);
    void delete_rows(const id_set& ids);
    void delete_all();
    void delete_where(const str& column, const str& value);
    void delete_where2(const str& c1, const str& v1, const str& c2, const str& v2);
    // Replaces the next-id file.  An open takes the higher of that file and
    // the highest row + 1, so a new row at the top needs only its own file:
    // the next-id file is replaced before a delete of the top row (or of any
    // row while the top row's file is not known), and at a new row when the
    // row handed out before it has not reached its file.  A save that fails
    // counts as not made, so that the next change tries again.
    void save_next_id();
    // The saved next id back to what the next-id file holds.
    void restore_next_id();

    // Searches over indexed columns; a column that is not indexed matches
    // nothing.
    int find(const str& column, const str& value) const;
    int find2(const str& c1, const str& v1, const str& c2, const str& v2) const;
    int find3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3) const;
    int count(const str& column, const str& value) const;
    int count2(const str& c1, const str& v1, const str& c2, const str& v2) const;
    int count3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3) const;
    void select_into(id_set& out, const str& column, const str& value) const;
    void select2_into(id_set& out, const str& c1, const str& v1, const str& c2, const str& v2) const;
    void select3_into(id_set& out, const str& c1, const str& v1, const str& c2, const str& v2, const str& c3,
                      const str& v3) const;
    id_set select(const str& column, const str& value) const;
    id_set select2(const str& c1, const str& v1, const str& c2, const str& v2) const;
    id_set select3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3) const;
    void all_rows_into(id_set& out) const { out = row_ids_; }
    id_set all_rows() const { return row_ids_; }

    // The shared cursor.
    int first();
    int last();
    int next(int id);
    int prev(int id);
    int first_where(const str& column, const str& value);
    int last_where(const str& column, const str& value);
    int first_where2(const str& c1, const str& v1, const str& c2, const str& v2);
    int last_where2(const str& c1, const str& v1, const str& c2, const str& v2);
    int first_where3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3);
    // The conditions of the walk are those of the last search; the ones
    // given here are not used.
    int next_where(int id, const str& column = str(), const str& value = str());
    int prev_where(int id, const str& column = str(), const str& value = str());
    int next_where2(int id, const str& c1 = str(), const str& v1 = str(), const str& c2 = str(), const str& v2 = str());
    void reset_cursor();

    // Object ids (replication mode).
    str object_id(int id);
    void set_object_id(int id, const str& object_id);
    str find_object_id(const str& object_id) const;

    // Index files (index_file.cpp).
    //
    // Names the table, reads its next-id file and its index files, or
    // rebuilds them from the row files when the index directory is missing
    // or its files disagree.
    void read_index(const str& name);
    void read_index_files();
    // Rebuilds the index and every bucket file from the row files.  The
    // in-memory index starts empty, so rows whose files are gone leave no
    // trace.
    void rebuild_index();
    void journal_position(bucket_state& state, int id, const str& column);
    void journal_set(bucket_state& state, int id, const str& column, const str& value);
    void journal_delete(bucket_state& state, int id);
    // Appends the pending records; inside a durable pass the file is synced
    // at once, or with `by_pass` when the pass ends.
    void flush_journal(bucket_state& state, bool by_pass);
    // False when the bucket's file could not be replaced (the old one is
    // then unchanged).
    bool write_bucket(int n);
    // {"idx":next id,"size":rows,"col":columns,"lookup":{"column":values,...}}
    str index_statistics() const;
    // The bookkeeping of bucket n; null when it has none.
    const bucket_state* bucket(int n) const;

private:
    bucket_state& bucket_of(int n);
    index_entry* entry_of(const str& column);
    const index_entry* entry_of(const str& column) const;
    const id_set* value_set(const str& column, const str& value) const;
    // Moves row `id` of the index from its old value to `value`, in memory
    // only.  A running table keeps the emptied set of the old value (its
    // statistics count it); loading drops it.
    static void place_value(index_entry& entry, int id, const str& value, bool drop_emptied);
    // place_value as a running table does, journaled.
    void index_value(index_entry& entry, int id, const str& value);
    void unindex_row(index_entry& entry, int id);
    // Counts a row the index did not know yet in the table and its bucket.
    void count_row(int id);
    void ensure_cached(int id);
    void log_undeclared(const str& c1, const str& c2, const str* c3) const;
    // The snapshot text of bucket n; sets the state's current column.
    str bucket_snapshot(int n, bucket_state& state) const;
    str bucket_path(int n, const str& directory) const;
    // Reads one index file into the index; the length of its whole records
    // goes to `good_length`, the rows it names to `file_rows`.
    bool read_one_index_file(const str& data, int& good_length, id_set& file_rows);
    void index_set_loaded(index_entry& entry, int id, const str& value, id_set& file_rows);
    void forget_row(int id);
    void clear_index();
    // Gives up the index files after a write that could not be made good,
    // until `write_index_files` makes them again from memory once writes
    // succeed again.
    void disable_index_files();
    // Writes every bucket's snapshot into a new index directory and puts
    // it in place of the old one; false (the index files given up) when
    // that failed.
    bool write_index_files();
    int start_walk(bool highest);
    str index_directory() const;

    str name_;
    int32_t next_id_ = 0;
    // The next id in the next-id file, and the one that the row files give
    // (past the highest row found at the open or written at the top).
    int32_t saved_next_id_ = 0;
    int32_t rows_next_id_ = 1;
    // The row made last while it has no file yet: loading it reads nothing.
    int32_t fresh_row_ = 0;
    std::map<str, int32_t> columns_;
    std::vector<str> column_names_;  // by column index
    int32_t cached_id_ = 0;
    std::vector<str> cached_values_;
    str cached_object_id_;
    std::map<int32_t, index_entry> index_;
    id_set row_ids_;
    std::map<str, int32_t> object_ids_;
    // The object id of each row that has one: the snapshots carry them.
    std::map<int32_t, str> row_object_ids_;
    // The cursor: the match set of the last search and the position, over
    // the row-id set or over the match set.
    id_set match_;
    id_set::const_iterator position_{&match_, -1};
    std::map<int32_t, bucket_state> buckets_;
    // While a rebuild writes its snapshots: the directory they go to.
    str snapshot_directory_;
    // The index files could not be written: nothing more is written to them
    // and the next open rebuilds them from the row files.
    bool index_disabled_ = false;
    // A restore in progress: what it writes puts nothing back again.
    bool restoring_ = false;
};
