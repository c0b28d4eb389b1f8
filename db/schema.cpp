// The table objects, their start-up declaration, the emptying before a
// configuration restore, and the lookups of tables by name.
//
// The objects are built on first use and live until the process ends (the
// threads are never joined, so they are never destroyed).  Each memory table
// is constructed with the persistence of its storage kind; "cobjs" and
// "legs" start without files and follow their settings.
#include "db/schema.h"

#include <memory>
#include <vector>

#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "db/read_record.h"
#include "db/row_file.h"

namespace {

// Owns every table object and hands them out by table_id or by name. Each id fills a slot in just
// one of the two arrays, memory or disk, and the other stays null, which is how the accessors know
// to return a fallback. The constructor only creates the objects; init_tables then declares
// columns from the schema and loads the rows, so a table has no columns before it has run.
// Restores, setting changes and lookups by name all go through these same objects.
struct schema_objects {
    std::unique_ptr<db_table> memory[table_count];
    std::unique_ptr<disk_table> disk[table_count];
    str names[table_count];
    // No name, no columns: writes through them are refused (see db_table
    // and disk_table).
    db_table fallback{true};
    disk_table disk_fallback;

    schema_objects() {
        for (int i = 0; i < table_count; ++i) {
            const table_decl& t = table_declaration(static_cast<table_id>(i));
            names[i] = str(t.name);
            if (t.storage == table_storage::disk)
                disk[i] = std::make_unique<disk_table>();
            else
                memory[i] = std::make_unique<db_table>(t.storage == table_storage::files);
        }
    }
};

// The language builds the static once, even if several threads arrive together. The constructor
// must not call table_name, memory_table or the other accessors, since they would enter this
// function again while the object is still being built.
schema_objects& objects() {
    static no_destroy<schema_objects> o;
    return o.value;
}

// Null until set_call_object_callbacks_clearer is called; until then clearing the callbacks does
// nothing.
void (*callbacks_clearer)() = nullptr;

// The lookup lists, in the order in which they are tested.
using T = table_id;
// Names accepted by is_table_name. The four lookup lists are independent, so adding a table to one
// of them does not change the answers of the others.
constexpr table_id list_a[] = {
    T::domains,      T::domain_alias,   T::users,
    T::user_alias,   T::registrations,  T::regidx,
    T::fcmregs,      T::dial_plan,      T::dial_plan_entry,
    T::extensions,   T::login,          T::weblogin,
    T::extlog,       T::emails,         T::attendants,
    T::trunks,       T::hunts,          T::hoots,
    T::srvflags,     T::ivrnodes,       T::alerts,
    T::conferences,  T::orbits,         T::schedules,
    T::wipers,       T::adrbook,        T::cobjs,
    T::messages,     T::acds,           T::callingcards,
    T::autocallback, T::colines,        T::mohs,
    T::pnp_parms,    T::accesslist,     T::webpages,
    T::macs,         T::btmpl,          T::cells,
    T::certificates, T::legs,           T::outbounds,
    T::locations,    T::images,         T::billcfg,
    T::billdata,     T::syncedcontacts,
};
// Fails the build when an entry is added or lost without changing the count. It does not notice a
// duplicate or a swapped entry.
static_assert(std::size(list_a) == 47);

// Names that table_by_name resolves. It is shorter than list_a, so a yes from is_table_name does
// not promise a real table here: outbounds, for one, is only in list_a.
constexpr table_id list_b[] = {
    T::domains,      T::domain_alias,  T::users,
    T::user_alias,   T::registrations, T::regidx,
    T::fcmregs,      T::dial_plan,     T::dial_plan_entry,
    T::extensions,   T::attendants,    T::callingcards,
    T::autocallback, T::trunks,        T::hunts,
    T::hoots,        T::srvflags,      T::ivrnodes,
    T::alerts,       T::acds,          T::conferences,
    T::orbits,       T::schedules,     T::wipers,
    T::adrbook,      T::cobjs,         T::messages,
    T::colines,      T::mohs,          T::pnp_parms,
    T::accesslist,   T::webpages,      T::macs,
    T::btmpl,        T::cells,         T::certificates,
    T::legs,         T::locations,     T::images,
    T::billcfg,      T::billdata,      T::syncedcontacts,
};
static_assert(std::size(list_b) == 42);

constexpr table_id list_c[] = {
    T::billcdr, T::gstatm, T::astatm, T::gstatw, T::astatw, T::gstatd, T::astatd, T::gstath, T::astath,
};
static_assert(std::size(list_c) == 9);

// Names that disk_table_by_name resolves: the nine of list_c and four more.
constexpr table_id list_d[] = {
    T::billcdr, T::gstatm, T::astatm, T::gstatw,   T::astatw, T::gstatd, T::astatd,
    T::gstath,  T::astath, T::login,  T::weblogin, T::extlog, T::emails,
};
static_assert(std::size(list_d) == 13);

// Emptied by a configuration restore: before the call-object callbacks are
// dropped, then after.
constexpr table_id cleared_first[] = {
    T::domains,       T::domain_alias, T::users,        T::user_alias,      T::extensions, T::login,
    T::attendants,    T::autocallback, T::callingcards, T::hunts,           T::hoots,      T::srvflags,
    T::ivrnodes,      T::acds,         T::conferences,  T::orbits,          T::schedules,  T::wipers,
    T::registrations, T::regidx,       T::dial_plan,    T::dial_plan_entry, T::cobjs,
};
static_assert(std::size(cleared_first) == 23);
// Tables in neither of the two clearing lists, such as groups, macs and btmpl, keep their rows
// through clear_all_tables. A new table has to be added to one of them if a restore should empty
// it.
constexpr table_id cleared_then[] = {
    T::cdr,    T::cdri,    T::gstatm, T::astatm,    T::gstatw,     T::astatw,   T::gstatd,       T::astatd,
    T::gstath, T::astath,  T::cdrt,   T::cdre,      T::recs,       T::adrbook,  T::chat,         T::messages,
    T::trunks, T::colines, T::mohs,   T::pnp_parms, T::accesslist, T::webpages, T::certificates, T::outbounds,
};
static_assert(std::size(cleared_then) == 24);

// The array is taken by reference so that its length N is deduced and the loop covers the whole
// list. On false, found is left unset.
template <size_t N>
bool in_list(const table_id (&list)[N], const str& name, table_id& found) {
    for (table_id id : list) {
        if (table_name(id) == name) {
            found = id;
            return true;
        }
    }
    return false;
}

// The persistence that the table's setting asks for: exactly "true".
bool setting_says_files(int setting) {
    str value;
    db_read_setting(setting, value);
    return value == "true";
}

void declare_memory_table(db_table& table, const table_decl& t) {
    // The constructor made such a table without files, since its storage is not
    // table_storage::files. Persistence is switched on here, before init_tables loads the table,
    // if the stored setting asks for it.
    if (t.storage == table_storage::by_setting) {
        table.clear_auto_create();
        if (setting_says_files(t.setting)) table.set_persistent(true);
    }
    if (t.form == row_form::tlvb) table.set_binary_format(true);
    for (const column_decl& c : t.columns) {
        str name(c.name);
        // The encrypted flag is tested first because a column may be both encrypted and indexed.
        // With the order reversed, such a column would be added as a merely indexed one and lose
        // its encryption.
        if (c.flags & column_encrypted)
            table.add_column(name, (c.flags & column_indexed) != 0, true);
        else if (c.flags & column_indexed)
            table.add_indexed_column(name, true);
        else
            table.add_plain_column(name);
    }
}

// Only the indexed flag is looked at; an encrypted flag on a disk table's column would have no
// effect.
void declare_disk_table(disk_table& table, const table_decl& t) {
    for (const column_decl& c : t.columns) {
        if (c.flags & column_indexed)
            table.add_column(str(c.name), true);
        else
            table.add_plain_column(str(c.name));
    }
}

void clear_table(table_id id) {
    if (is_disk(table_declaration(id)))
        disk_table_of(id).delete_all();
    else
        memory_table(id).delete_all();
}

}  // namespace

// The reference points into the shared objects and stays valid until the process ends. The id is
// used as an array index without a check, so it must be below table_count.
const str& table_name(table_id id) { return objects().names[static_cast<int>(id)]; }

// An id declared as a disk table has a null slot here and gets the fallback, so callers that
// handle both kinds test is_disk first.
db_table& memory_table(table_id id) {
    db_table* t = objects().memory[static_cast<int>(id)].get();
    db_table& table = t ? *t : objects().fallback;
    // While a reading is open, the table and its change stamp are recorded at lookup, before the
    // caller sees any data. fallback_table and a failed table_by_name return the fallback without
    // such a note.
    if (reading_open()) note_table_read(id, table.change_stamp());
    return table;
}

db_table& fallback_table() { return objects().fallback; }

// The counterpart for disk tables: an id held in memory gets the disk fallback, and no read is
// noted.
disk_table& disk_table_of(table_id id) {
    disk_table* t = objects().disk[static_cast<int>(id)].get();
    return t ? *t : objects().disk_fallback;
}

disk_table& fallback_disk_table() { return objects().disk_fallback; }

// Returns the first row file found of a table with an encrypted column, as folder and file name,
// or empty text if there is none. It goes by declarations and directory listings, not by the table
// objects, so init_tables need not have run. Tables whose files depend on a setting are examined
// whatever the setting says now.
str stored_enciphered_row_file() {
    for (const table_decl& t : schema_declarations()) {
        // Disk tables never encipher; tables in memory only have no files.
        if (is_disk(t) || t.storage == table_storage::memory_only) continue;
        bool enciphered = false;
        for (const column_decl& c : t.columns) enciphered = enciphered || (c.flags & column_encrypted) != 0;
        if (!enciphered) continue;
        std::vector<dir_entry> entries;
        read_directory_names(entries, str(t.name));
        for (const dir_entry& e : entries)
            if (!e.is_directory && row_file_id(e.name) > 0)
                return str("%s/%s", format_arg_cstr(t.name), format_arg_str(e.name));
    }
    return str();
}

// Columns, format and persistence are declared before the load, so that they are in place when
// stored rows are read. Disk tables read only their index here.
void init_tables() {
    for (int i = 0; i < table_count; ++i) {
        table_id id = static_cast<table_id>(i);
        const table_decl& t = table_declaration(id);
        if (is_disk(t)) {
            disk_table& table = disk_table_of(id);
            declare_disk_table(table, t);
            table.read_index(table_name(id));
            continue;
        }
        db_table& table = memory_table(id);
        declare_memory_table(table, t);
        table.load(table_name(id));
    }
}

void clear_all_tables() {
    for (table_id id : cleared_first) clear_table(id);
    clear_call_object_callbacks();
    for (table_id id : cleared_then) clear_table(id);
}

bool is_table_name(const str& name) {
    table_id id;
    return in_list(list_a, name, id);
}

// Always returns a usable reference. An unknown name is logged and gets the fallback, so a caller
// that must tell the difference has to check the name beforehand.
db_table& table_by_name(const str& name) {
    table_id id;
    if (in_list(list_b, name, id)) return memory_table(id);
    log_message(log_category::general, 0, "Table %s not found", format_arg_str(name));
    return objects().fallback;
}

bool is_disk_table_name(const str& name) {
    table_id id;
    return in_list(list_c, name, id);
}

// Unlike table_by_name, a miss is not logged. A listed table that is not declared as a disk table
// also ends at the disk fallback, through disk_table_of.
disk_table& disk_table_by_name(const str& name) {
    table_id id;
    if (in_list(list_d, name, id)) return disk_table_of(id);
    return objects().disk_fallback;
}

// Splits the path at its last slash and refreshes what that file holds. "users/index.txt" gives
// the folder "users" and restores its next id; a row file restores that single row.
void restore_from_table_file(const str& path) {
    const int slash = path.find_last(str("/"));
    // Refuses a path without a folder name, including one whose only slash is the first character.
    if (slash <= 0) return;
    const str name = path.left(slash);
    const str file = path.mid(slash + 1);
    const bool next_id = file == "index.txt";
    const int32_t id = next_id ? 0 : row_file_id(file);
    // An id of 0 means that the file name is not that of a row, so there is nothing to restore.
    if (!next_id && id == 0) return;
    // Every table of the schema by its folder's name (the lookups by name
    // above know only some).
    for (int i = 0; i < table_count; ++i) {
        const table_id table = static_cast<table_id>(i);
        if (!(table_name(table) == name)) continue;
        if (is_disk(table_declaration(table))) {
            disk_table& t = disk_table_of(table);
            if (next_id)
                t.restore_next_id();
            else
                t.restore_row(id);
        } else {
            db_table& t = memory_table(table);
            if (next_id)
                t.restore_next_id();
            else
                t.restore_row(id);
        }
        return;
    }
}

void schema_setting_changed(int setting, const str& value) {
    for (int i = 0; i < table_count; ++i) {
        const table_decl& t = table_declaration(static_cast<table_id>(i));
        // Tables without a setting have a negative number and are skipped. The loop goes on after
        // a match, so tables that share a setting all switch; any value but "true" turns
        // persistence off.
        if (t.setting >= 0 && setting == t.setting)
            memory_table(static_cast<table_id>(i)).set_persistent(value == "true");
    }
}

// Holds a single function, so a later call replaces the earlier one and null removes it.
void set_call_object_callbacks_clearer(void (*clear)()) { callbacks_clearer = clear; }

bool call_object_callbacks_clearer_installed() { return callbacks_clearer != nullptr; }

// A table name outside list_b is logged, and the cell is then read from the fallback, which has no
// columns.
str table_cell(const str& table, int32_t id, const str& column) { return table_by_name(table).get(id, column); }

void clear_call_object_callbacks() {
    if (callbacks_clearer) callbacks_clearer();
}
