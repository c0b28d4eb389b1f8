// Tables in memory: columns, cells, creating and deleting rows, the write
// policy towards the row files, the change hook and object ids.
//
// Every change keeps the value indexes exact: each row is in one set of each
// indexed column's index, the set of the value it holds.  Row files follow
// the rows only through `write_row`, which writes only dirty rows; until the
// row-file layer installs its hooks the tables live in memory only.
#include "db/db_table.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "db/read_record.h"
#include "db/row_reads.h"

namespace {

db_row_file_hooks file_hooks;
db_replication_hooks replication_hooks;
bool replication_on = false;
str (*object_id_maker)() = nullptr;
bool (*standby_test)() = nullptr;

bool on_standby() { return standby_test && standby_test(); }

// FNV-1a over the name's bytes; column names come from the program.
uint32_t name_hash(const str& name) {
    std::string_view v = name.view();
    uint32_t h = 2166136261u;
    for (char c : v) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

}  // namespace

db_row_file_hooks& db_row_file_hooks_to_install() { return file_hooks; }
db_replication_hooks& db_replication_hooks_to_install() { return replication_hooks; }
void set_replication_mode(bool on) { replication_on = on; }
bool replication_mode() { return replication_on; }
void set_object_id_maker(str (*maker)()) { object_id_maker = maker; }
bool object_id_maker_installed() { return object_id_maker != nullptr; }
void set_failover_standby_test(bool (*standby)()) { standby_test = standby; }
bool failover_standby_test_installed() { return standby_test != nullptr; }
bool failover_standby() { return on_standby(); }

void replicate_row_deleted(const str& table, int id, const str& object_id) {
    if (replication_hooks.replicate_row_deleted) replication_hooks.replicate_row_deleted(table, id, object_id);
}

str object_id_key(const str& object_id) { return object_id.substr(4, 8) + object_id.left(4); }

db_table::db_table(bool persistent)
    : persistent_(persistent),
      change_stamp_(next_change_stamp()),
      shape_stamp_(change_stamp_),
      whole_row_stamp_(change_stamp_) {
    rebuild_column_hash();
}

db_table::~db_table() = default;

void db_table::note_change() { change_stamp_ = next_change_stamp(); }

void db_table::note_row_change(int id) {
    note_change();
    whole_row_stamp_ = change_stamp_;
    if (db_page* page = page_of(id)) page->stamps[id & (db_page_slots - 1)] = change_stamp_;
    if (journal_) note_in_journal(id, -1);
}

void db_table::note_cell_change(int id, int c) {
    note_change();
    column_stamps_[static_cast<size_t>(c)] = change_stamp_;
    if (db_page* page = page_of(id)) page->stamps[id & (db_page_slots - 1)] = change_stamp_;
    if (journal_) note_in_journal(id, c);
}

void db_table::note_shape_change() {
    note_change();
    shape_stamp_ = change_stamp_;
    // What changed before is not told row by row.
    journal_from_ = change_stamp_;
}

void db_table::keep_journal() {
    if (journal_) return;
    journal_ = std::make_unique<journal_entry[]>(journal_entries);
    journal_from_ = change_stamp_;
}

void db_table::note_in_journal(int id, int column) {
    journal_entry& e = journal_[journal_written_ % journal_entries];
    // The entry written over: the journal holds the changes after it.
    if (journal_written_ >= journal_entries) journal_from_ = std::max(journal_from_, e.stamp);
    e = journal_entry{change_stamp_, id, column};
    ++journal_written_;
}

const id_set* db_table::indexed_rows(int c, const str& value, bool& indexed) const {
    const value_index* index =
        c >= 0 && c < column_count() ? index_by_column_[static_cast<size_t>(c)] : nullptr;
    indexed = index != nullptr;
    return index ? index->find(value) : nullptr;
}

// Columns.

void db_table::rebuild_column_hash() {
    size_t size = 8;
    while (size < column_names_.size() * 2 + 2) size <<= 1;
    column_hash_.assign(size, column_slot{0, -1});
    column_hash_mask_ = static_cast<uint32_t>(size - 1);
    for (size_t c = 0; c < column_names_.size(); ++c) {
        uint32_t h = name_hash(column_names_[c]);
        uint32_t i = h & column_hash_mask_;
        while (column_hash_[i].column >= 0) i = (i + 1) & column_hash_mask_;
        column_hash_[i] = column_slot{h, static_cast<int32_t>(c)};
    }
}

int db_table::column_index(const str& name) const {
    if (name.empty()) return -1;
    uint32_t h = name_hash(name);
    for (uint32_t i = h & column_hash_mask_;; i = (i + 1) & column_hash_mask_) {
        const column_slot& slot = column_hash_[i];
        if (slot.column < 0) return -1;
        if (slot.hash == h && column_names_[static_cast<size_t>(slot.column)] == name) {
            if (open_column_reads) [[unlikely]]
                open_column_reads->note(*this, slot.column);
            return slot.column;
        }
    }
}

const str& db_table::column_name(int c) const {
    if (c < 0 || c >= column_count()) return empty_str;
    return column_names_[static_cast<size_t>(c)];
}

void db_table::add_column(const str& name, bool indexed, bool encrypted) {
    note_shape_change();
    if (name.empty()) return;
    auto it = columns_.find(name);
    if (it == columns_.end()) {
        int c = column_count();
        columns_.emplace(name, c);
        column_names_.push_back(name);
        column_stamps_.push_back(change_stamp_);
        if (encrypted_.size() < static_cast<size_t>(c) + 1) encrypted_.resize(static_cast<size_t>(c) + 1, false);
        encrypted_[static_cast<size_t>(c)] = encrypted;
        index_by_column_.push_back(nullptr);
        rebuild_column_hash();
        for (auto& [number, page] : pages_)
            for (int s = page.first; s <= page.last; s = page.next[s]) page.rows[s] = db_row::grow(page.rows[s], c + 1);
        if (indexed) build_index(c);
        return;
    }
    int c = it->second;
    if (encrypted_.size() < static_cast<size_t>(c) + 1) encrypted_.resize(static_cast<size_t>(c) + 1, false);
    encrypted_[static_cast<size_t>(c)] = encrypted;
    if (indexed && !index_by_column_[static_cast<size_t>(c)]) {
        build_index(c);
    } else if (!indexed && index_by_column_[static_cast<size_t>(c)]) {
        index_by_column_[static_cast<size_t>(c)] = nullptr;
        indexes_.erase(c);
    }
}

bool db_table::column_encrypted(int c) const {
    return c >= 0 && static_cast<size_t>(c) < encrypted_.size() && encrypted_[static_cast<size_t>(c)];
}

bool db_table::is_encrypted(const str& column) const {
    ctrl_run_mutex.must_own("is_encrypted", 1);
    return column_encrypted(column_index(column));
}

std::vector<str> db_table::column_names() const {
    std::vector<str> out;
    out.reserve(columns_.size());
    for (const auto& entry : columns_)
        if (!entry.first.empty()) out.push_back(entry.first);
    return out;
}

// Cells.

str db_table::get(int id, const str& column) const { return cell(id, column); }

const str& db_table::cell(int id, const str& column) const {
    ctrl_run_mutex.must_own("cell", 1);
    int c = column_index(column);
    if (c < 0) return empty_str;
    const db_row* r = find_row(id);
    return r ? r->values()[c] : empty_str;
}

const str& db_table::cell_at(int id, int c) const {
    ctrl_run_mutex.must_own("cell", 1);
    const db_row* r = c < 0 ? nullptr : find_row(id);
    return r && c < r->column_count ? r->values()[c] : empty_str;
}

void db_table::get_row(int id, std::map<str, str>& out) const {
    out.clear();
    const db_row* r = find_row(id);
    if (!r) return;
    for (const auto& [name, c] : columns_) {
        if (open_column_reads) [[unlikely]]
            open_column_reads->note(*this, c);
        out.emplace_hint(out.end(), name, r->values()[c]);
    }
}

void db_table::log_missing_row(int id) const {
    log_message(log_category::general, 2, "Writing to row %d which does not exist in table %s, ignoring request",
                format_arg_int(id), format_arg_str(name_));
}

bool db_table::write_after_set(int id, db_write write) {
    switch (write) {
        case db_write::none:
            return true;
        case db_write::silent:
            return write_row(id, false);
        case db_write::notify:
            return write_row(id, true);
    }
    return true;
}

bool db_table::set(int id, const str& column, const str& value, db_write write) {
    if (id <= 0) return true;
    int c = column_index(column);
    if (c < 0) return true;
    value_index* index = index_by_column_[static_cast<size_t>(c)];
    if (db_row* r = find_row(id)) {
        str& cell = r->values()[c];
        // An unchanged value leaves the row clean and its index entry where
        // it is.
        if (!(cell == value)) {
            note_cell_change(id, c);
            r->dirty = true;
            if (index) index->remove(id, cell);
            cell = value;
            if (index) index->add(id, cell);
        }
        return write_after_set(id, write);
    }
    if (!auto_create_ || quarantined(id)) {
        log_missing_row(id);
        return true;
    }
    // The row's file gives the raised next id once written; until then the
    // next new row or delete saves it (`save_next_id`).
    if (id >= next_id_) next_id_ = id == INT_MAX ? INT_MAX : id + 1;
    db_row& r = make_row(id);
    if (!value.empty()) r.dirty = true;
    r.values()[c] = value;
    for (auto& [column_number, idx] : indexes_) idx.add(id, r.values()[column_number]);
    return write_after_set(id, write);
}

void db_table::set_row(int id, const std::map<str, str>& values, bool dirty) {
    if (dirty) mark_dirty(id);
    for (const auto& [name, value] : values)
        if (column_index(name) >= 0) set(id, name, value, db_write::none);
}

void db_table::mark_dirty(int id) {
    if (db_row* r = find_row(id)) r->dirty = true;
}

void db_table::clear_row(int id) {
    for (const str& name : column_names_) set(id, name, empty_str, db_write::none);
    write_row(id, true);
}

// Rows.

db_row& db_table::make_row(int id) {
    if (id <= 0) {
        // Internal callers check the id first; a row 0 would break every
        // "0 is no row" rule.
        fprintf(stderr, "db_table::make_row: row id %d\n", id);
        abort();
    }
    db_page* page = page_of(id);
    if (!page) {
        int number = id >> 10;
        page = &pages_.try_emplace(number).first->second;
        page->base = number << 10;
        dir_set(number, page);
    }
    int s = id & (db_page_slots - 1);
    if (!page->rows[s]) {
        page->rows[s] = db_row::make(column_count());
        note_row_change(id);
        page->insert_slot(id);
    }
    return *page->rows[s];
}

int db_table::new_row(bool write) {
    // The id handed out last has not reached its file: the next-id file
    // keeps it from being handed out again after a restart.
    if (std::max(saved_next_id_, rows_next_id_) < next_id_) save_next_id();
    int id = next_id_;
    while (exists(id) || quarantined(id)) {
        if (id == INT_MAX) {
            log_message(log_category::general, 0, "No row id left in table %s", format_arg_str(name_));
            return 0;
        }
        ++id;
    }
    next_id_ = id == INT_MAX ? INT_MAX : id + 1;
    db_row& r = make_row(id);
    if (write) r.dirty = true;
    for (auto& entry : indexes_) entry.second.add(id, empty_str);
    if (write) write_row(id, true);
    return id;
}

void db_table::delete_row(int id) {
    db_row* r = find_row(id);
    if (!r) return;
    note_change();
    whole_row_stamp_ = change_stamp_;
    if (journal_) note_in_journal(id, -1);
    if (replication_on && persistent_) {
        str object_id = r->object_id;
        if (replication_hooks.replicate_row_deleted) replication_hooks.replicate_row_deleted(name_, id, object_id);
        if (!object_id.empty()) object_ids_.erase(object_id_key(object_id));
        r = find_row(id);
        if (!r) return;
    }
    keep_next_id_past_delete(id);
    drop_row(id, r);
    write_row(id, true);
}

void db_table::drop_row(int id, db_row* r) {
    for (auto& [c, index] : indexes_) index.remove(id, r->values()[c]);
    int number = id >> 10;
    db_page* page = page_of(id);
    page->rows[id & (db_page_slots - 1)] = nullptr;
    db_row::destroy(r);
    page->remove_slot(id);
    if (page->count == 0) {
        dir_set(number, nullptr);
        pages_.erase(number);
    }
}

void db_table::delete_rows(const id_set& ids) {
    id_set copy(ids);
    for (int id : copy) delete_row(id);
}

void db_table::delete_all() {
    for (auto& [number, page] : pages_) {
        for (int s = page.first; s <= page.last; s = page.next[s]) {
            db_row* r = page.rows[s];
            page.rows[s] = nullptr;
            db_row::destroy(r);
            write_row(page.base + s, true);
        }
        page.reset();
    }
    destroy_rows();
    // No row is left for an object id to name; stale keys would point at
    // the rows that take these ids again.
    object_ids_.clear();
    next_id_ = 1;
    save_next_id();
}

// Drops every page (and any row still in one) and empties the indexes,
// keeping the indexed columns' entries.
void db_table::destroy_rows() {
    note_shape_change();
    page_dir_.clear();
    pages_.clear();
    for (auto& entry : indexes_) entry.second.clear();
}

// Row files and replication.

bool db_table::write_row(int id, bool notify) {
    if (id <= 0 || !persistent_ || on_standby()) return true;
    if (quarantined(id)) {
        log_message(log_category::general, 2, "Row %d of table %s is quarantined: its damaged file is left as it is",
                    format_arg_int(id), format_arg_str(name_));
        return true;
    }
    bool stored = true;
    if (db_row* r = find_row(id)) {
        if (r->dirty) {
            if (replication_on && r->object_id.empty() && object_id_maker) {
                r->object_id = object_id_maker();
                object_ids_[object_id_key(r->object_id)] = id;
            }
            // A table without a name has no directory to write into.
            if (file_hooks.write_row_file) {
                if (name_.empty())
                    refuse_unnamed_write(id);
                else
                    stored = file_hooks.write_row_file(*this, id);
            }
            if (stored) {
                r->dirty = false;
                note_top_row_stored(id);
            }
            // Only what reached its file goes to the other servers.
            if (stored && replication_on && replication_hooks.replicate_row) {
                std::map<str, str> values;
                get_row(id, values);
                replication_hooks.replicate_row(name_, id, r->object_id, values);
            }
        }
    } else if (file_hooks.remove_row_file) {
        if (name_.empty())
            refuse_unnamed_write(id);
        else
            stored = file_hooks.remove_row_file(*this, id);
    }
    if (!stored) {
        log_message(log_category::general, 4, "Row %d of table %s could not be stored: it is back as its file holds it",
                    format_arg_int(id), format_arg_str(name_));
        restore_row(id);
        return false;
    }
    if (notify && hook_) hook_(name_, id);
    return true;
}

void db_table::restore_row(int id) {
    if (id <= 0 || name_.empty() || !file_hooks.read_row_file || restoring_) return;
    restoring_ = true;
    if (db_row* r = find_row(id)) {
        if (!r->object_id.empty()) object_ids_.erase(object_id_key(r->object_id));
        drop_row(id, r);
    }
    quarantined_.erase(id);
    file_hooks.read_row_file(*this, id);
    note_row_change(id);
    if (hook_) hook_(name_, id);
    restoring_ = false;
}

void db_table::restore_next_id() {
    if (file_hooks.stored_next_id && !name_.empty()) saved_next_id_ = file_hooks.stored_next_id(*this);
}

// A write through a table without a name (the fallback of the lookups by
// name) would land outside every table directory: it is refused.
void db_table::refuse_unnamed_write(int id) const {
    log_message(log_category::general, 2, "Row %d of a table without a name is not written", format_arg_int(id));
}

// The file of the row just below the next id gives that next id at the
// next load, so a new row need not replace the next-id file for it.
void db_table::note_top_row_stored(int id) {
    if (id != INT_MAX && id + 1 == next_id_) rows_next_id_ = next_id_;
}

// While the file of a higher row stays, the files left still give the next
// id; otherwise the next-id file is saved before the row's file goes, and
// the top row's file is not known again until a new one is written.
void db_table::keep_next_id_past_delete(int id) {
    if (id + 1 < rows_next_id_ && rows_next_id_ >= next_id_) return;
    save_next_id();
    rows_next_id_ = 0;
}

void db_table::save_next_id() {
    if (!persistent_ || on_standby() || next_id_ == saved_next_id_ || name_.empty()) return;
    // Saved only when written, so that the next change tries again: a stale
    // next-id file could hand out the ids of deleted rows again.
    if (file_hooks.write_next_id_file && !file_hooks.write_next_id_file(*this)) return;
    saved_next_id_ = next_id_;
}

str db_table::read_stored_column(int id, const str& column) const {
    // A table without a name has no directory to read from.
    if (id <= 0 || name_.empty() || !file_hooks.read_stored_column) return str();
    return file_hooks.read_stored_column(*this, id, column);
}

void db_table::load(const str& name) {
    destroy_rows();
    object_ids_.clear();  // the row files map their object ids again
    quarantined_.clear();  // and their damage is judged again
    name_ = name;
    next_id_ = 1;
    rows_next_id_ = 1;
    // A failover standby that has not taken over reads no table.
    if (file_hooks.read_row_files && !on_standby()) file_hooks.read_row_files(*this);
}

str db_table::object_id(int id) const {
    const db_row* r = find_row(id);
    return r ? r->object_id : str();
}

void db_table::set_object_id(int id, const str& object_id) {
    db_row* r = find_row(id);
    if (!r) return;
    note_row_change(id);
    if (!r->object_id.empty()) object_ids_.erase(object_id_key(r->object_id));
    r->object_id = object_id;
    object_ids_[object_id_key(object_id)] = id;
    write_row(id, true);
}

void db_table::map_object_id(int id, const str& object_id) {
    db_row* r = find_row(id);
    if (!r) return;
    note_row_change(id);
    if (!r->object_id.empty()) object_ids_.erase(object_id_key(r->object_id));
    r->object_id = object_id;
    object_ids_[object_id_key(object_id)] = id;
}

void db_table::index_loaded_row(int id) {
    db_row* r = find_row(id);
    if (!r) return;
    // The row file's values were written in place.
    note_row_change(id);
    for (auto& [column_number, idx] : indexes_) idx.add(id, r->values()[column_number]);
    raise_loaded_next_id(id);
}

// A row file read at load gives the next id past it, like the next-id file.
void db_table::raise_loaded_next_id(int id) {
    int32_t past = id == INT_MAX ? INT_MAX : id + 1;
    rows_next_id_ = std::max(rows_next_id_, past);
    next_id_ = std::max(next_id_, past);
}

void db_table::quarantine_row(int id) {
    if (id <= 0 || exists(id)) return;
    note_change();
    if (journal_) note_in_journal(id, -1);
    quarantined_.insert(id);
    raise_loaded_next_id(id);
}

void db_table::set_loaded_next_id(int32_t next) {
    next_id_ = next > 0 ? next : 1;
    saved_next_id_ = next_id_;
}

str db_table::find_object_id(const str& object_id) const {
    auto it = object_ids_.find(object_id_key(object_id));
    if (it == object_ids_.end()) return str();
    return str(it->second, 0);
}
