// Index files of disk tables: the journal writer, bucket snapshots, opening
// a table, reading the index files, the rebuild from the row files and the
// statistics of the memory report.
//
// Crash safety.  Snapshots replace a bucket file through a temporary file
// and a rename.  Journal records are appended with one write each flush; a
// kill, crash or full disk can cut the last of them, so the reader drops a
// record that runs past the end of its file and cuts the file back to its
// whole records.  A failed append is made good by a snapshot (which holds
// every change in memory); when that fails too, the index files are given
// up (removed) so that the next open rebuilds them from the row files.  A
// snapshot that fails on its own (compaction, a bucket's last delete) leaves
// the old file, which holds every record flushed so far.  A
// rebuild writes its snapshots into a directory of its own and renames it
// into place, so a crash during a rebuild leaves no index directory and the
// next open rebuilds again.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "db/row_file.h"

namespace {

const str object_id_column("_id");
const str rebuild_directory_name("/.index-rebuild");

int bucket_of_id(int id) { return id / index_bucket_ids; }

bool remove_empty_directory(const str& path) {
    str p(path);
    p += nul_str;
    return rmdir(p.c_str()) == 0;
}

bool rename_directory(const str& from, const str& to) {
    str a(from), b(to);
    a += nul_str;
    b += nul_str;
    return rename(a.c_str(), b.c_str()) == 0;
}

}  // namespace

void append_index_number(str& out, uint32_t value) {
    char b[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                 static_cast<char>(value)};
    out.append(b, 4);
}

uint32_t read_index_number(const char* p) {
    auto u = [p](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(p[i])); };
    return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

str disk_table::index_directory() const { return name_ + "/index"; }

str disk_table::bucket_path(int n, const str& directory) const {
    return str("%s/%d.bin", format_arg_str(directory), format_arg_int(n));
}

bucket_state& disk_table::bucket_of(int n) {
    auto [it, added] = buckets_.try_emplace(n);
    if (added) it->second.number = n;
    return it->second;
}

const bucket_state* disk_table::bucket(int n) const {
    auto it = buckets_.find(n);
    return it == buckets_.end() ? nullptr : &it->second;
}

// The journal.

void disk_table::journal_position(bucket_state& state, int id, const str& column) {
    if (id != state.current_row) {
        state.pending += index_record_row;
        append_index_number(state.pending, static_cast<uint32_t>(id));
        state.current_row = id;
    }
    if (!column.empty() && !(column == state.current_column)) {
        // The length byte holds 255 at most; the schema's names are short.
        int n = column.length() > 255 ? 255 : column.length();
        state.pending += index_record_column;
        state.pending += static_cast<char>(n);
        state.pending.append(column.c_str(), n);
        state.current_column = column;
    }
}

void disk_table::journal_set(bucket_state& state, int id, const str& column, const str& value) {
    journal_position(state, id, column);
    state.pending += index_record_set;
    append_index_number(state.pending, static_cast<uint32_t>(value.length()));
    state.pending += value;
    ++state.journal_records;
    if (state.journal_records > 4096 * column_count()) {
        flush_journal(state, false);
        write_bucket(bucket_of_id(id));
    }
}

void disk_table::journal_delete(bucket_state& state, int id) {
    journal_position(state, id, str());
    state.pending += index_record_delete;
}

void disk_table::flush_journal(bucket_state& state, bool by_pass) {
    if (name_.empty()) {
        state.pending.clear();
        return;
    }
    // Index files given up on a failing disk come back from memory once
    // a write has worked again (the snapshots hold what is pending).
    if (index_disabled_ && !file_failures_last()) {
        index_disabled_ = false;
        if (write_index_files())
            log_message(log_category::general, 4, "Index files of table %s are written again",
                        format_arg_str(name_));
    }
    if (index_disabled_) {
        state.pending.clear();
        return;
    }
    if (state.pending.empty()) return;
    int n = state.number;
    str path = bucket_path(n, index_directory());
    if (by_pass ? append_file_by_pass(state.pending, path) : append_file(state.pending, path)) {
        state.pending.clear();
        return;
    }
    // The append may have left part of a record behind; a snapshot of the
    // bucket replaces the file with everything the memory holds.  Without
    // it the file lacks changes whose row files are written, so the index
    // files are given up and rebuilt at the next open.
    // The file layer said what failed, once per episode of failures.
    log_message(log_category::general, 4, "Index file %d of table %s could not be appended to; writing it whole",
                format_arg_int(n), format_arg_str(name_));
    if (!write_bucket(n)) disable_index_files();
}

// Snapshots.

str disk_table::bucket_snapshot(int n, bucket_state& state) const {
    str out;
    int64_t low = int64_t{n} * index_bucket_ids;
    int64_t high = low + index_bucket_ids - 1;
    if (high > INT_MAX) high = INT_MAX;
    for (const auto& [name, c] : columns_) {
        const index_entry* entry = index_of(c);
        if (!entry) continue;
        std::map<str, std::vector<int32_t>> groups;
        for (int64_t id = low; id <= high; ++id) {
            const str* value = entry->row_values.find(static_cast<int>(id));
            if (value) groups[*value].push_back(static_cast<int32_t>(id));
        }
        if (groups.empty()) continue;
        int length = name.length() > 255 ? 255 : name.length();
        out += index_record_column;
        out += static_cast<char>(length);
        out.append(name.c_str(), length);
        state.current_column = name;
        for (const auto& [value, rows] : groups) {
            out += index_record_value;
            append_index_number(out, static_cast<uint32_t>(value.length()));
            out += value;
            out += index_record_ids;
            append_index_number(out, static_cast<uint32_t>(rows.size()));
            for (int32_t id : rows) append_index_number(out, static_cast<uint32_t>(id));
        }
    }
    // The object ids of the bucket's rows follow as journal records, so that
    // a compaction does not lose them.
    for (auto it = row_object_ids_.lower_bound(static_cast<int32_t>(low));
         it != row_object_ids_.end() && it->first <= high; ++it) {
        out += index_record_row;
        append_index_number(out, static_cast<uint32_t>(it->first));
        if (!(state.current_column == object_id_column)) {
            out += index_record_column;
            out += static_cast<char>(object_id_column.length());
            out += object_id_column;
            state.current_column = object_id_column;
        }
        out += index_record_set;
        append_index_number(out, static_cast<uint32_t>(it->second.length()));
        out += it->second;
    }
    return out;
}

bool disk_table::write_bucket(int n) {
    bucket_state& state = bucket_of(n);
    bool written = true;
    if (!index_disabled_ && !name_.empty()) {
        str directory = snapshot_directory_.empty() ? index_directory() : snapshot_directory_;
        str text = bucket_snapshot(n, state);
        str path = bucket_path(n, directory);
        if (!text.empty())
            written = write_file(text, path);
        else
            remove_file(path, false);
    }
    state.journal_records = 0;
    state.current_row = 0;
    // A failed replacement leaves the old file whole, with every record
    // flushed so far; the pending bytes stay for the next flush.
    if (!written) return false;
    // The snapshot holds every change in memory: what was pending is in it.
    state.pending.clear();
    if (state.rows <= 0) buckets_.erase(n);
    return true;
}

void disk_table::disable_index_files() {
    if (index_disabled_ || name_.empty()) return;
    index_disabled_ = true;
    log_message(log_category::general, 4,
                "Index files of table %s could not be written; they are written again once writes succeed",
                format_arg_str(name_));
    str directory = index_directory();
    remove_directory_files(directory);
    if (!remove_empty_directory(directory))
        rename_directory(directory, str("%s/.index-broken-%d", format_arg_str(name_), format_arg_int(getpid())));
    for (auto& [n, state] : buckets_) state.pending.clear();
}

// Opening a table.

void disk_table::clear_index() {
    for (auto& [c, entry] : index_) {
        entry.value_sets.clear();
        entry.row_values.clear();
    }
    row_ids_.clear();
    buckets_.clear();
    object_ids_.clear();
    row_object_ids_.clear();
    cached_id_ = 0;
    reset_cursor();
}

void disk_table::read_index(const str& name) {
    name_ = name;
    next_id_ = 1;
    saved_next_id_ = 0;
    rows_next_id_ = 1;
    fresh_row_ = 0;
    // The rows are what the files hold from now on.
    index_disabled_ = false;
    clear_index();
    if (failover_standby() || name_.empty()) return;
    int32_t next = next_id_of_text(read_file(next_id_file_path(name_), true));
    if (next > 0) next_id_ = saved_next_id_ = next;
    if (is_directory(index_directory())) {
        log_message(log_category::general, 8, "Reading index for table %s", format_arg_str(name_));
        read_index_files();
    } else {
        log_message(log_category::general, 8, "Rebuilding index for table %s", format_arg_str(name_));
        rebuild_index();
    }
    // A next-id file that a crash or a full disk left behind the rows must
    // not hand out the ids of existing rows again.
    if (!row_ids_.empty()) {
        int highest = *row_ids_.rbegin();
        rows_next_id_ = highest == INT_MAX ? INT_MAX : highest + 1;
        if (highest >= next_id_) next_id_ = rows_next_id_;
    }
}

void disk_table::index_set_loaded(index_entry& entry, int id, const str& value, id_set& file_rows) {
    place_value(entry, id, value, true);
    count_row(id);
    file_rows.insert(id);
}

void disk_table::forget_row(int id) {
    for (auto& [c, entry] : index_) unindex_row(entry, id);
    if (row_ids_.contains(id)) {
        row_ids_.erase(id);
        --bucket_of(bucket_of_id(id)).rows;
    }
    auto it = row_object_ids_.find(id);
    if (it != row_object_ids_.end()) {
        auto key = object_ids_.find(object_id_key(it->second));
        if (key != object_ids_.end() && key->second == id) object_ids_.erase(key);
        row_object_ids_.erase(it);
    }
}

bool disk_table::read_one_index_file(const str& data, int& good_length, id_set& file_rows) {
    std::string_view v = data.view();
    const char* p = v.data();
    size_t size = v.size();
    size_t pos = 0;
    int row = 0;
    str column, value;
    index_entry* entry = nullptr;
    bool is_object_id = false;
    // The record at `pos` is whole when `need` bytes remain.
    auto whole = [&](size_t need) { return size - pos >= need; };
    while (pos < size) {
        char code = p[pos];
        if (code == index_record_row) {
            if (!whole(5)) break;
            uint32_t id = read_index_number(p + pos + 1);
            row = id <= INT_MAX ? static_cast<int>(id) : 0;
            pos += 5;
        } else if (code == index_record_column) {
            if (!whole(2) || !whole(2 + static_cast<uint8_t>(p[pos + 1]))) break;
            int n = static_cast<uint8_t>(p[pos + 1]);
            column = str(p + pos + 2, n);
            entry = entry_of(column);
            is_object_id = column == object_id_column;
            pos += 2 + n;
        } else if (code == index_record_value) {
            if (!whole(5)) break;
            size_t m = read_index_number(p + pos + 1);
            if (!whole(5 + m)) break;
            value = str(p + pos + 5, static_cast<int>(m));
            pos += 5 + m;
        } else if (code == index_record_ids) {
            if (!whole(5)) break;
            size_t k = read_index_number(p + pos + 1);
            if ((size - pos - 5) / 4 < k) break;
            if (entry) {
                auto slot = entry->value_sets.try_emplace(value).first;
                id_set& set = slot->second;
                const str* key = &slot->first;
                bucket_state* state = nullptr;
                for (size_t i = 0; i < k; ++i) {
                    uint32_t u = read_index_number(p + pos + 5 + 4 * i);
                    if (u == 0 || u > INT_MAX) continue;
                    int id = static_cast<int>(u);
                    const str* old = entry->row_values.find(id);
                    if (old != key) {
                        // `old` is the key of another entry, which may go.
                        if (old) {
                            auto it = entry->value_sets.find(*old);
                            if (it != entry->value_sets.end()) {
                                it->second.erase(id);
                                if (it->second.empty()) entry->value_sets.erase(it);
                            }
                        }
                        entry->row_values.put(id, key);
                    }
                    set.insert(id);
                    if (!row_ids_.contains(id)) {
                        row_ids_.insert(id);
                        if (!state || state->number != bucket_of_id(id)) state = &bucket_of(bucket_of_id(id));
                        ++state->rows;
                    }
                    file_rows.insert(id);
                }
                // An ids record of a value whose rows all moved on leaves no
                // empty entry behind.
                auto it = entry->value_sets.find(value);
                if (it != entry->value_sets.end() && it->second.empty()) entry->value_sets.erase(it);
            }
            pos += 5 + 4 * k;
        } else if (code == index_record_set) {
            if (!whole(5)) break;
            size_t m = read_index_number(p + pos + 1);
            if (!whole(5 + m)) break;
            str w(p + pos + 5, static_cast<int>(m));
            if (row > 0) {
                if (is_object_id) {
                    object_ids_[object_id_key(w)] = row;
                    row_object_ids_[row] = w;
                } else if (entry) {
                    index_set_loaded(*entry, row, w, file_rows);
                    ++bucket_of(bucket_of_id(row)).journal_records;
                }
            }
            pos += 5 + m;
        } else if (code == index_record_delete) {
            if (row > 0) {
                forget_row(row);
                file_rows.erase(row);
            }
            pos += 1;
        } else {
            break;
        }
    }
    good_length = static_cast<int>(pos);
    return pos == size;
}

void disk_table::read_index_files() {
    str directory = index_directory();
    std::vector<dir_entry> entries;
    read_directory_names(entries, directory);
    // In bucket order, so that the ids arrive ascending and every set grows
    // at its end; names that are no bucket number come last.
    auto bucket_of_name = [](const str& name) -> int64_t {
        std::string_view v = name.view();
        if (v.size() < 5 || v.size() > 14 || v.substr(v.size() - 4) != ".bin") return INT64_MAX;
        int64_t n = 0;
        for (char c : v.substr(0, v.size() - 4)) {
            if (c < '0' || c > '9') return INT64_MAX;
            n = n * 10 + (c - '0');
        }
        return n;
    };
    std::vector<std::pair<int64_t, size_t>> order;
    for (size_t i = 0; i < entries.size(); ++i) order.emplace_back(bucket_of_name(entries[i].name), i);
    std::sort(order.begin(), order.end());
    for (const auto& [number, at] : order) {
        const dir_entry& e = entries[at];
        if (e.is_directory) continue;
        str path = str("%s/%s", format_arg_str(directory), format_arg_str(e.name));
        if (is_temporary_file_name(e.name)) {
            remove_file(path, true);
            continue;
        }
        str data = read_file(path, true);
        id_set file_rows;
        int good = 0;
        bool whole = read_one_index_file(data, good, file_rows);
        if (file_rows.empty()) {
            remove_file(path, false);
            continue;
        }
        if (!whole) {
            // A record cut by a crash, or damage: what follows is dropped, and
            // the file is cut back so that later appends are read again.
            int code = static_cast<uint8_t>(data.at(good));
            bool known = code == index_record_row || code == index_record_column || code == index_record_value ||
                         code == index_record_ids || code == index_record_set || code == index_record_delete;
            log_message(log_category::general, 1,
                        known ? str("Dropped a cut record at byte %d of index file %s", format_arg_int(good),
                                    format_arg_str(path))
                              : str("Index file %s is damaged at byte %d; the rest is ignored", format_arg_str(path),
                                    format_arg_int(good)));
            write_file(data.left(good), path);
        }
    }
    // Every indexed column must name the same rows; when they differ the
    // files are not to be trusted.
    const index_entry* first = nullptr;
    for (const auto& [c, entry] : index_) {
        if (!first) {
            first = &entry;
        } else if (!entry.row_values.same_ids(first->row_values)) {
            rebuild_index();
            return;
        }
    }
}

// The rebuild.

void disk_table::rebuild_index() {
    clear_index();
    // A table without a name has no directory.
    if (name_.empty()) return;
    str directory = index_directory();
    remove_directory_files(directory);
    // Without an index directory a crash during the rebuild makes the next
    // open rebuild again instead of trusting a partial index.
    if (!remove_empty_directory(directory) && is_directory(directory))
        rename_directory(directory, str("%s/.index-stale-%d", format_arg_str(name_), format_arg_int(getpid())));
    index_disabled_ = false;
    log_message(log_category::general, 2, "Rebuilding index for table %s", format_arg_str(name_));
    std::vector<int> ids;
    list_row_files(name_, ids);
    log_message(log_category::general, 5, "Found %d files for table %s", format_arg_int(static_cast<int>(ids.size())),
                format_arg_str(name_));
    for (int id : ids) {
        load_row(id);
        if (!cached_object_id_.empty()) {
            object_ids_[object_id_key(cached_object_id_)] = id;
            row_object_ids_[id] = cached_object_id_;
        }
        // No journal: the snapshots written below hold these values.
        for (auto& [c, entry] : index_) place_value(entry, id, cached_values_[c], true);
        count_row(id);
    }
    log_message(log_category::general, 5, "Writing index for table %s", format_arg_str(name_));
    write_index_files();
}

bool disk_table::write_index_files() {
    const str directory = index_directory();
    snapshot_directory_ = name_ + rebuild_directory_name;
    remove_directory_files(snapshot_directory_);
    make_parent_directories(snapshot_directory_ + "/0.bin");
    std::vector<int> numbers;
    for (const auto& [n, state] : buckets_) numbers.push_back(n);
    bool failed = false;
    for (int n : numbers)
        if (!write_bucket(n)) failed = true;
    // The old directory (none after a rebuild's start, or one given up)
    // makes room for the new one.
    if (!failed && is_directory(directory)) {
        remove_directory_files(directory);
        remove_empty_directory(directory);
    }
    bool placed = !failed && rename_directory(snapshot_directory_, directory);
    snapshot_directory_.clear();
    if (placed) return true;
    remove_directory_files(name_ + rebuild_directory_name);
    remove_empty_directory(name_ + rebuild_directory_name);
    disable_index_files();
    return false;
}

// The memory report.

str disk_table::index_statistics() const {
    str items;
    for (const auto& [c, entry] : index_) {
        if (!items.empty()) items.append(',');
        const str& column = c < column_count() ? column_names_[c] : entry.column_name;
        items += str("%j:%d", format_arg_str(column), format_arg_int(static_cast<int>(entry.value_sets.size())));
    }
    return str("{\"idx\":%d,\"size\":%d,\"col\":%d,\"lookup\":{%s}}", format_arg_int(next_id_),
               format_arg_int(static_cast<int32_t>(row_ids_.size())), format_arg_int(column_count()),
               format_arg_str(items));
}
