// Disk tables: columns, the one-row cache, cells, creating and deleting
// rows, searches, the shared cursor and object ids.  The index files are in
// index_file.cpp.
//
// Order of the file writes, so that a crash at any moment leaves the row
// files and the index files agreeing on every finished operation: a write
// replaces the row file (temporary file and rename) before it appends the
// bucket's journal; a delete appends its "x" record before it removes the
// row file.  A crash between the two leaves at most the row of the
// unfinished operation known to one side only.  In a durable pass a write's
// journal records reach the disk when the pass ends, with the folders that
// hold the new row files' names (one sync of the journal file per pass, not
// per row); a delete's "x" record reaches it before the file goes.
#include "db/disk_table.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "core/encoding.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "db/db_table.h"
#include "db/row_file.h"
#include "db/value_index.h"

namespace {

const str tlvb_magic("TLVB");
const str object_id_name("_id");

int bucket_number(int id) { return id / index_bucket_ids; }

}  // namespace

// The row values of one indexed column.

const disk_table::row_value_map::page* disk_table::row_value_map::page_of(int id) const {
    if (id <= 0) return nullptr;
    size_t p = static_cast<size_t>(id) / index_bucket_ids;
    return p < pages_.size() ? pages_[p].get() : nullptr;
}

bool disk_table::row_value_map::contains(int id) const {
    const page* pg = page_of(id);
    int slot = id % index_bucket_ids;
    return pg && (pg->bits[slot >> 6] >> (slot & 63) & 1) != 0;
}

const str* disk_table::row_value_map::find(int id) const {
    const page* pg = page_of(id);
    int slot = id % index_bucket_ids;
    if (!pg || (pg->bits[slot >> 6] >> (slot & 63) & 1) == 0) return nullptr;
    return pg->values[slot];
}

void disk_table::row_value_map::put(int id, const str* value) {
    if (id <= 0) return;
    size_t p = static_cast<size_t>(id) / index_bucket_ids;
    if (p >= pages_.size()) pages_.resize(p + 1);
    if (!pages_[p]) pages_[p] = std::make_unique<page>();
    page& pg = *pages_[p];
    int slot = id % index_bucket_ids;
    pg.values[slot] = value;
    uint64_t& word = pg.bits[slot >> 6];
    uint64_t bit = uint64_t{1} << (slot & 63);
    if (!(word & bit)) {
        word |= bit;
        ++pg.count;
        ++size_;
    }
}

void disk_table::row_value_map::erase(int id) {
    if (!contains(id)) return;
    size_t p = static_cast<size_t>(id) / index_bucket_ids;
    page& pg = *pages_[p];
    int slot = id % index_bucket_ids;
    pg.values[slot] = nullptr;
    pg.bits[slot >> 6] &= ~(uint64_t{1} << (slot & 63));
    --size_;
    if (--pg.count == 0) pages_[p].reset();
}

bool disk_table::row_value_map::same_ids(const row_value_map& other) const {
    if (size_ != other.size_) return false;
    size_t n = std::max(pages_.size(), other.pages_.size());
    for (size_t p = 0; p < n; ++p) {
        const page* a = p < pages_.size() ? pages_[p].get() : nullptr;
        const page* b = p < other.pages_.size() ? other.pages_[p].get() : nullptr;
        if (!a && !b) continue;
        if (!a || !b) return false;
        for (int w = 0; w < index_bucket_ids / 64; ++w)
            if (a->bits[w] != b->bits[w]) return false;
    }
    return true;
}

void disk_table::row_value_map::clear() {
    pages_.clear();
    size_ = 0;
}

// Columns.

void disk_table::add_column(const str& name, bool indexed) {
    if (name.empty() || columns_.count(name)) return;
    int c = static_cast<int>(column_names_.size());
    columns_[name] = c;
    column_names_.push_back(name);
    cached_values_.resize(column_names_.size());
    if (indexed) index_[c].column_name = name;
}

int disk_table::column_index(const str& name) const {
    auto it = columns_.find(name);
    return it == columns_.end() ? -1 : it->second;
}

const disk_table::index_entry* disk_table::index_of(int c) const {
    auto it = index_.find(c);
    return it == index_.end() ? nullptr : &it->second;
}

disk_table::index_entry* disk_table::entry_of(const str& column) {
    int c = column_index(column);
    if (c < 0) return nullptr;
    auto it = index_.find(c);
    return it == index_.end() ? nullptr : &it->second;
}

const disk_table::index_entry* disk_table::entry_of(const str& column) const {
    int c = column_index(column);
    return c < 0 ? nullptr : index_of(c);
}

// The cache.

void disk_table::load_row(int id) {
    cached_values_.assign(column_names_.size(), str());
    cached_id_ = id;
    cached_object_id_.clear();
    if (name_.empty()) return;
    if (id == fresh_row_) return;  // no file yet
    str text = read_file(row_file_path(name_, id), true);
    if (text.empty()) return;
    keep_damaged_row_file(name_, id, text);
    std::vector<row_file_item> items;
    read_row_file_items(text, items);
    bool tlvb = is_tlvb_text(text);
    for (const row_file_item& item : items) {
        if (item.name == object_id_name) {
            cached_object_id_ = tlvb ? item.value : base64_decode(item.value);
            continue;
        }
        // Disk tables hold no enciphered values: a flag is ignored.
        int c = column_index(item.name);
        if (c >= 0) cached_values_[c] = item.value;
    }
}

void disk_table::ensure_cached(int id) {
    if (cached_id_ != id) load_row(id);
}

// Cells.

str disk_table::get(int id, const str& column) {
    int c = column_index(column);
    if (c < 0 || !exists(id)) return str();
    if (const index_entry* entry = index_of(c)) {
        const str* v = entry->row_values.find(id);
        return v ? *v : str();
    }
    ensure_cached(id);
    return cached_values_[c];
}

void disk_table::get_row(int id, std::map<str, str>& out) {
    out.clear();
    if (!exists(id)) return;
    ensure_cached(id);
    for (const auto& [name, c] : columns_) out[name] = cached_values_[c];
}

void disk_table::set(int id, const str& column, const str& value, bool write) {
    if (id <= 0) return;
    int c = column_index(column);
    if (c < 0 || !exists(id)) return;
    ensure_cached(id);
    cached_values_[c] = value;
    auto it = index_.find(c);
    if (it != index_.end()) index_value(it->second, id, value);
    if (write) write_row(id);
}

void disk_table::set_row(int id, const std::map<str, str>& values) {
    for (const auto& [name, value] : values)
        if (column_index(name) >= 0) set(id, name, value, false);
}

void disk_table::place_value(index_entry& entry, int id, const str& value, bool drop_emptied) {
    if (const str* old = entry.row_values.find(id)) {
        if (*old == value) return;
        auto it = entry.value_sets.find(*old);
        if (it != entry.value_sets.end()) {
            it->second.erase(id);
            if (drop_emptied && it->second.empty()) entry.value_sets.erase(it);
        }
    }
    auto it = entry.value_sets.try_emplace(value).first;
    it->second.insert(id);
    entry.row_values.put(id, &it->first);
}

void disk_table::index_value(index_entry& entry, int id, const str& value) {
    place_value(entry, id, value, false);
    journal_set(bucket_of(bucket_number(id)), id, entry.column_name, value);
}

void disk_table::count_row(int id) {
    if (row_ids_.contains(id)) return;
    row_ids_.insert(id);
    ++bucket_of(bucket_number(id)).rows;
}

void disk_table::unindex_row(index_entry& entry, int id) {
    const str* old = entry.row_values.find(id);
    if (!old) return;
    auto it = entry.value_sets.find(*old);
    if (it != entry.value_sets.end()) {
        it->second.erase(id);
        if (it->second.empty()) entry.value_sets.erase(it);
    }
    entry.row_values.erase(id);
}

// Rows.

int disk_table::new_row(bool write) {
    // The id handed out last has not reached its file: the next-id file
    // keeps it from being handed out again after a restart.
    if (std::max(saved_next_id_, rows_next_id_) < next_id_) save_next_id();
    if (next_id_ < 1) next_id_ = 1;
    int id = next_id_;
    while (row_ids_.contains(id)) {
        if (id == INT_MAX) {
            log_message(log_category::general, 0, "Table %s has no free row id", format_arg_str(name_));
            return 0;
        }
        ++id;
    }
    next_id_ = id == INT_MAX ? INT_MAX : id + 1;
    // The bucket counts the row before its values are journaled, so that a
    // compaction on the way keeps the bucket.
    ++bucket_of(bucket_number(id)).rows;
    for (auto& [c, entry] : index_) index_value(entry, id, str());
    row_ids_.insert(id);
    fresh_row_ = id;
    if (write) write_row(id);
    return id;
}

// A write through a table without a name (the fallback of the lookups by
// name) would land outside every table directory: it is refused.
static void refuse_unnamed_disk_write(int id) {
    log_message(log_category::general, 2, "Row %d of a table without a name is not written", format_arg_int(id));
}

bool disk_table::write_row(int id) {
    if (id > 0 && name_.empty()) refuse_unnamed_disk_write(id);
    if (id <= 0 || name_.empty() || failover_standby()) return false;
    ensure_cached(id);
    if (!exists(id)) return false;
    str text = tlvb_magic;
    if (!cached_object_id_.empty()) append_tlvb_item(text, object_id_name, cached_object_id_, false);
    for (const auto& [name, c] : columns_)
        if (!cached_values_[c].empty()) append_tlvb_item(text, name, cached_values_[c], false);
    bool written = write_file(text, row_file_path(name_, id));
    flush_journal(bucket_of(bucket_number(id)), true);
    if (!written) {
        log_message(log_category::general, 4, "Row %d of table %s could not be stored: it is back as its file holds it",
                    format_arg_int(id), format_arg_str(name_));
        restore_row(id);
        return false;
    }
    if (fresh_row_ == id) fresh_row_ = 0;
    // The file of the row just below the next id gives that next id at the
    // next open.
    if (id != INT_MAX && id + 1 == next_id_) rows_next_id_ = next_id_;
    return true;
}

void disk_table::restore_row(int id) {
    if (id <= 0 || name_.empty() || restoring_) return;
    restoring_ = true;
    if (cached_id_ == id) cached_id_ = 0;
    if (fresh_row_ == id) fresh_row_ = 0;
    const int n = bucket_number(id);
    load_row(id);
    const bool stored = file_exists(row_file_path(name_, id));
    if (stored) {
        count_row(id);
        for (auto& [c, entry] : index_) index_value(entry, id, cached_values_[c]);
        flush_journal(bucket_of(n), false);
    } else if (exists(id)) {
        reset_cursor();
        journal_delete(bucket_of(n), id);
        flush_journal(bucket_of(n), false);
        for (auto& [c, entry] : index_) unindex_row(entry, id);
        row_ids_.erase(id);
        row_object_ids_.erase(id);
        cached_id_ = 0;
        bucket_state& state = bucket_of(n);
        if (--state.rows <= 0) write_bucket(n);
    }
    restoring_ = false;
}

void disk_table::delete_row(int id) {
    if (!exists(id)) return;
    if (replication_mode()) {
        str oid = object_id(id);
        replicate_row_deleted(name_, id, oid);
        if (!oid.empty()) object_ids_.erase(object_id_key(oid));
    }
    row_object_ids_.erase(id);
    if (fresh_row_ == id) fresh_row_ = 0;
    reset_cursor();
    // While the file of a higher row stays, the files left still give the
    // next id; otherwise it is saved before the row's file goes, and the
    // top row's file is not known again until a new one is written.
    if (id + 1 >= rows_next_id_ || rows_next_id_ < next_id_) {
        save_next_id();
        rows_next_id_ = 0;
    }
    // The index learns of the delete before the file goes: a crash between
    // leaves a row file that no index names, never an index naming a row
    // whose file is gone.
    int n = bucket_number(id);
    journal_delete(bucket_of(n), id);
    flush_journal(bucket_of(n), false);
    if (!name_.empty())
        remove_file(row_file_path(name_, id), false);
    else
        refuse_unnamed_disk_write(id);
    for (auto& [c, entry] : index_) unindex_row(entry, id);
    row_ids_.erase(id);
    if (cached_id_ == id) cached_id_ = 0;
    bucket_state& state = bucket_of(n);
    if (--state.rows <= 0) write_bucket(n);
}

void disk_table::delete_rows(const id_set& ids) {
    id_set copy = ids;
    for (int id : copy) delete_row(id);
}

void disk_table::delete_all() { delete_rows(row_ids_); }

void disk_table::delete_where(const str& column, const str& value) {
    id_set ids;
    select_into(ids, column, value);
    delete_rows(ids);
}

void disk_table::delete_where2(const str& c1, const str& v1, const str& c2, const str& v2) {
    id_set ids;
    select2_into(ids, c1, v1, c2, v2);
    delete_rows(ids);
}

void disk_table::save_next_id() {
    if (failover_standby() || next_id_ == saved_next_id_ || name_.empty()) return;
    // Saved only when written, so that a failed write is tried again by
    // the next change: a stale next-id file could hand out ids of deleted
    // rows again.
    if (write_file(str(next_id_, 0), next_id_file_path(name_))) saved_next_id_ = next_id_;
}

void disk_table::restore_next_id() {
    if (!name_.empty()) saved_next_id_ = next_id_of_text(read_file(next_id_file_path(name_), true));
}

// Searches.

const id_set* disk_table::value_set(const str& column, const str& value) const {
    const index_entry* entry = entry_of(column);
    if (!entry) return nullptr;
    auto it = entry->value_sets.find(value);
    if (it == entry->value_sets.end() || it->second.empty()) return nullptr;
    return &it->second;
}

void disk_table::log_undeclared(const str& c1, const str& c2, const str* c3) const {
    log_message_lazy(log_category::general, 0, [&] {
        return c3 ? str("Search in %s for %s %s %s is not implemented (set index)", format_arg_str(name_),
                        format_arg_str(c1), format_arg_str(c2), format_arg_str(*c3))
                  : str("Search in %s for %s %s is not implemented (set index)", format_arg_str(name_),
                        format_arg_str(c1), format_arg_str(c2));
    });
}

int disk_table::find(const str& column, const str& value) const {
    const id_set* s = value_set(column, value);
    return s ? *s->begin() : 0;
}

int disk_table::find2(const str& c1, const str& v1, const str& c2, const str& v2) const {
    const id_set* a = value_set(c1, v1);
    const id_set* b = value_set(c2, v2);
    if (!a || !b) return 0;
    id_set r;
    intersect2_limit(r, *a, *b, 1);
    return r.empty() ? 0 : *r.begin();
}

int disk_table::find3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3) const {
    const id_set* a = value_set(c1, v1);
    const id_set* b = value_set(c2, v2);
    const id_set* c = value_set(c3, v3);
    if (!a || !b || !c) return 0;
    id_set r;
    intersect3_limit(r, *a, *b, *c, 1);
    return r.empty() ? 0 : *r.begin();
}

int disk_table::count(const str& column, const str& value) const {
    const id_set* s = value_set(column, value);
    return s ? static_cast<int>(s->size()) : 0;
}

int disk_table::count2(const str& c1, const str& v1, const str& c2, const str& v2) const {
    if (column_index(c1) < 0 || column_index(c2) < 0) {
        log_undeclared(c1, c2, nullptr);
        return 0;
    }
    id_set r;
    select2_into(r, c1, v1, c2, v2);
    return static_cast<int>(r.size());
}

int disk_table::count3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3) const {
    id_set r;
    select3_into(r, c1, v1, c2, v2, c3, v3);
    return static_cast<int>(r.size());
}

void disk_table::select_into(id_set& out, const str& column, const str& value) const {
    out.clear();
    if (const id_set* s = value_set(column, value)) out = *s;
}

void disk_table::select2_into(id_set& out, const str& c1, const str& v1, const str& c2, const str& v2) const {
    out.clear();
    const id_set* a = value_set(c1, v1);
    const id_set* b = value_set(c2, v2);
    if (a && b) intersect2_into(out, *a, *b);
}

void disk_table::select3_into(id_set& out, const str& c1, const str& v1, const str& c2, const str& v2, const str& c3,
                              const str& v3) const {
    out.clear();
    if (column_index(c1) < 0 || column_index(c2) < 0 || column_index(c3) < 0) {
        log_undeclared(c1, c2, &c3);
        return;
    }
    const id_set* a = value_set(c1, v1);
    const id_set* b = value_set(c2, v2);
    const id_set* c = value_set(c3, v3);
    if (a && b && c) intersect3_into(out, *a, *b, *c);
}

id_set disk_table::select(const str& column, const str& value) const {
    id_set out;
    select_into(out, column, value);
    return out;
}

id_set disk_table::select2(const str& c1, const str& v1, const str& c2, const str& v2) const {
    id_set out;
    select2_into(out, c1, v1, c2, v2);
    return out;
}

id_set disk_table::select3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3,
                           const str& v3) const {
    id_set out;
    select3_into(out, c1, v1, c2, v2, c3, v3);
    return out;
}

// The cursor.  The position is an iterator over either the row-id set or
// the match set; an id that is not where the position stands is looked up
// again in the set being walked (at the end when it is not there).

void disk_table::reset_cursor() {
    match_.clear();
    position_ = std::as_const(match_).end();
}

int disk_table::first() {
    match_.clear();
    position_ = std::as_const(row_ids_).begin();
    return *position_ > 0 ? *position_ : 0;
}

int disk_table::last() {
    match_.clear();
    position_ = std::as_const(row_ids_).rbegin();
    return *position_ > 0 ? *position_ : 0;
}

int disk_table::next(int id) {
    if (position_.set() != &row_ids_ || *position_ != id) position_ = std::as_const(row_ids_).find(id);
    if (*position_ < 0) return 0;
    ++position_;
    return *position_ > 0 ? *position_ : 0;
}

int disk_table::prev(int id) {
    if (position_.set() != &row_ids_ || *position_ != id) position_ = std::as_const(row_ids_).find(id);
    if (*position_ < 0 || *position_ == *row_ids_.begin()) return 0;
    --position_;
    return *position_ > 0 ? *position_ : 0;
}

int disk_table::start_walk(bool highest) {
    position_ = highest ? std::as_const(match_).rbegin() : std::as_const(match_).begin();
    return *position_ > 0 ? *position_ : 0;
}

int disk_table::first_where(const str& column, const str& value) {
    select_into(match_, column, value);
    return start_walk(false);
}

int disk_table::last_where(const str& column, const str& value) {
    select_into(match_, column, value);
    return start_walk(true);
}

int disk_table::first_where2(const str& c1, const str& v1, const str& c2, const str& v2) {
    select2_into(match_, c1, v1, c2, v2);
    return start_walk(false);
}

int disk_table::last_where2(const str& c1, const str& v1, const str& c2, const str& v2) {
    select2_into(match_, c1, v1, c2, v2);
    return start_walk(true);
}

int disk_table::first_where3(const str& c1, const str& v1, const str& c2, const str& v2, const str& c3, const str& v3) {
    select3_into(match_, c1, v1, c2, v2, c3, v3);
    return start_walk(false);
}

int disk_table::next_where(int id, const str&, const str&) {
    if (position_.set() != &match_ || *position_ != id) position_ = std::as_const(match_).find(id);
    if (*position_ < 0) return 0;
    ++position_;
    return *position_ > 0 ? *position_ : 0;
}

int disk_table::next_where2(int id, const str&, const str&, const str&, const str&) { return next_where(id); }

int disk_table::prev_where(int id, const str&, const str&) {
    if (position_.set() != &match_ || *position_ != id) position_ = std::as_const(match_).find(id);
    if (*position_ < 0 || *position_ == *match_.begin()) return 0;
    --position_;
    return *position_ > 0 ? *position_ : 0;
}

// Object ids.

str disk_table::object_id(int id) {
    if (!exists(id)) return str();
    ensure_cached(id);
    return cached_object_id_;
}

void disk_table::set_object_id(int id, const str& oid) {
    if (!exists(id)) return;
    ensure_cached(id);
    cached_object_id_ = oid;
    object_ids_[object_id_key(oid)] = id;
    row_object_ids_[id] = oid;
    // Journaled before the write, whose flush then takes the record along.
    journal_set(bucket_of(bucket_number(id)), id, object_id_name, oid);
    write_row(id);
}

str disk_table::find_object_id(const str& oid) const {
    auto it = object_ids_.find(object_id_key(oid));
    if (it == object_ids_.end()) return str();
    return str(it->second, 0);
}
