// The schema: every table of the control half, its storage and its columns.
//
// The system keeps its state in 70 named tables: 49 in memory (`db_table`)
// and 21 on disk (`disk_table`), plus one unnamed fallback table of each
// kind.  The table list below and the column lists in schema_tables.cpp are
// the whole schema; nothing creates a table or a column from data.  A
// table's name is also its directory under the working directory, and the
// column names are the element and item names of the row files, so both are
// part of the file format of the database directory.
//
// `init_tables` declares the columns (in list order, which fixes the column
// indexes), sets each table's attributes and names and loads every table; it
// runs at start-up and again after a configuration restore.  The lookups by
// name serve the places that take a table name from data (scripts, SOAP,
// web templates, replication).
//
// Hazards:
//  - Everything here belongs to the control half: call it under
//    `ctrl_run_mutex` or during single-threaded start-up.
//  - The fallback tables answer names that no table has.  They have no
//    directory: every file write through them is refused and logged.
//  - Declaring a column again keeps its index, so running `init_tables`
//    twice leaves the layout unchanged; the column order is part of the
//    stored rows' meaning only through names, never through indexes.
#pragma once

#include <cstdint>
#include <span>

#include "core/setting_list.h"
#include "core/str.h"
#include "db/db_table.h"
#include "db/disk_table.h"

// How a table keeps its rows.
enum class table_storage : uint8_t {
    files,        // memory table mirrored by row files
    memory_only,  // memory table without files
    by_setting,   // memory table with files while its setting is "true"
    disk,         // disk table: rows in files, one row cached
};

enum class row_form : uint8_t { xml, tlvb };

// The tables in declaration order: name, storage, row form and, for the
// tables whose files a setting switches on, the setting (-1 for none).
#define CALVORN_TABLES(X)                                \
    X(domains, files, xml, -1)                           \
    X(domain_alias, files, xml, -1)                      \
    X(users, files, xml, -1)                             \
    X(user_alias, files, xml, -1)                        \
    X(groups, files, xml, -1)                            \
    X(group_members, files, xml, -1)                     \
    X(group_access, files, xml, -1)                      \
    X(group_permissions, files, xml, -1)                 \
    X(admins, files, xml, -1)                            \
    X(extensions, files, xml, -1)                        \
    X(apptokens, files, xml, -1)                         \
    X(emails, disk, tlvb, -1)                            \
    X(extlog, disk, tlvb, -1)                            \
    X(login, disk, tlvb, -1)                             \
    X(weblogin, disk, tlvb, -1)                          \
    X(macs, files, xml, -1)                              \
    X(btmpl, files, tlvb, -1)                            \
    X(cells, memory_only, xml, -1)                       \
    X(attendants, files, xml, -1)                        \
    X(autocallback, memory_only, xml, -1)                \
    X(callingcards, files, xml, -1)                      \
    X(hunts, files, xml, -1)                             \
    X(hoots, files, xml, -1)                             \
    X(srvflags, files, xml, -1)                          \
    X(ivrnodes, files, xml, -1)                          \
    X(alerts, files, xml, -1)                            \
    X(acds, files, xml, -1)                              \
    X(conferences, files, xml, -1)                       \
    X(orbits, files, xml, -1)                            \
    X(schedules, files, xml, -1)                         \
    X(wipers, files, xml, -1)                            \
    X(registrations, files, xml, -1)                     \
    X(regidx, memory_only, xml, -1)                      \
    X(fcmregs, files, xml, -1)                           \
    X(dial_plan, files, xml, -1)                         \
    X(dial_plan_entry, files, xml, -1)                   \
    X(cobjs, by_setting, xml, setting_write_cobjs_to_fs) \
    X(legs, by_setting, xml, setting_write_legs_to_fs)   \
    X(syncedcontacts, files, tlvb, -1)                   \
    X(adrbook, files, tlvb, -1)                          \
    X(chat, disk, tlvb, -1)                              \
    X(chist, disk, tlvb, -1)                             \
    X(messages, files, xml, -1)                          \
    X(trunks, files, xml, -1)                            \
    X(colines, files, xml, -1)                           \
    X(mohs, files, xml, -1)                              \
    X(audiofiles, files, xml, -1)                        \
    X(pnp_parms, files, xml, -1)                         \
    X(accesslist, files, xml, -1)                        \
    X(webpages, files, tlvb, -1)                         \
    X(certificates, files, xml, -1)                      \
    X(locations, files, xml, -1)                         \
    X(images, files, tlvb, -1)                           \
    X(billcfg, files, tlvb, -1)                          \
    X(billdata, files, xml, -1)                          \
    X(billcdr, disk, tlvb, -1)                           \
    X(cdrt, disk, tlvb, -1)                              \
    X(cdr, disk, tlvb, -1)                               \
    X(cdre, disk, tlvb, -1)                              \
    X(cdri, disk, tlvb, -1)                              \
    X(gstatm, disk, tlvb, -1)                            \
    X(astatm, disk, tlvb, -1)                            \
    X(gstatw, disk, tlvb, -1)                            \
    X(astatw, disk, tlvb, -1)                            \
    X(gstatd, disk, tlvb, -1)                            \
    X(astatd, disk, tlvb, -1)                            \
    X(gstath, disk, tlvb, -1)                            \
    X(astath, disk, tlvb, -1)                            \
    X(recs, disk, tlvb, -1)                              \
    X(outbounds, disk, tlvb, -1)

enum class table_id : uint8_t {
#define CALVORN_TABLE_ID(name, storage, form, setting) name,
    CALVORN_TABLES(CALVORN_TABLE_ID)
#undef CALVORN_TABLE_ID
};
constexpr int table_count = 0
#define CALVORN_TABLE_COUNT(name, storage, form, setting) +1
    CALVORN_TABLES(CALVORN_TABLE_COUNT)
#undef CALVORN_TABLE_COUNT
    ;
static_assert(table_count == 70);

// Column flags.
constexpr uint8_t column_indexed = 1;
constexpr uint8_t column_encrypted = 2;

struct column_decl {
    const char* name;
    uint8_t flags = 0;
};

struct table_decl {
    const char* name;
    table_storage storage;
    row_form form;
    int setting;  // the setting that switches on the files, or -1
    std::span<const column_decl> columns;
};

// The declaration of a table; the whole list in declaration order.
const table_decl& table_declaration(table_id id);
std::span<const table_decl> schema_declarations();
constexpr bool is_disk(const table_decl& t) { return t.storage == table_storage::disk; }

// The name of a table (its directory), as a constant.
const str& table_name(table_id id);

// The memory table of that id; the fallback memory table for a disk table.
db_table& memory_table(table_id id);
// The unnamed fallback memory table: no columns, no files.
db_table& fallback_table();
// The disk table of that id; the fallback disk table for a memory table.
disk_table& disk_table_of(table_id id);
// The unnamed fallback disk table: no columns, no files.
disk_table& fallback_disk_table();

// The path ("users/3.xml") of a row file of a table that declares
// enciphered columns, found in the working directory; empty when there is
// none.  Such files are readable only under the key that wrote them, so a
// start must not draw a new key while one exists.  Reads directory
// listings only: opens, writes and removes nothing.
str stored_enciphered_row_file();

// Declares every column, sets the attributes, names and loads every table.
void init_tables();
// Empties the tables that a configuration restore replaces and drops every
// scheduled call-object callback.
void clear_all_tables();

// Lookups by name: exact bytes, no case folding.
bool is_table_name(const str& name);
// The memory table of that name, or the fallback after logging
// "Table %s not found".
db_table& table_by_name(const str& name);
bool is_disk_table_name(const str& name);
// The disk table of that name, or the fallback (without a log line).
disk_table& disk_table_by_name(const str& name);

// Puts back what a table holds of a file of its folder whose write failed
// (web/durable_answers.h, a restore's batch): for a row file
// ("<table>/<id>.xml") the row as the file holds it, for the next-id file
// ("<table>/index.txt") the saved next id; nothing for any other path.
void restore_from_table_file(const str& path);

// A cell of the memory table of that name (through `table_by_name`); empty
// when the row or the column is missing.
str table_cell(const str& table, int32_t id, const str& column);

// Tells the schema that a setting changed: a files switch makes its table
// persistent exactly when the new value is "true".  Other settings do
// nothing.  `init_tables` reads the switches through the table database's
// setting reader (row_file.h); without it they read empty (no files).
void schema_setting_changed(int setting, const str& value);

// The call-object callbacks that `clear_all_tables` drops, set by the call
// routing at start-up.
void set_call_object_callbacks_clearer(void (*clear)());
bool call_object_callbacks_clearer_installed();
// Drops every scheduled call-object callback (nothing while no clearer is
// set).
void clear_call_object_callbacks();

// Values that other subsystems compare columns with: `euse` of
// "extensions", `type` of "trunks" and `priority` of "cobjs".
constexpr const char* euse_class = "class";
constexpr const char* euse_mailbox = "mailbox";
constexpr const char* euse_teams = "teams";
constexpr const char* euse_noreg = "noreg";
constexpr const char* euse_hotel = "hotel";
constexpr const char* euse_resident = "resident";
constexpr const char* euse_app = "app";
constexpr const char* trunk_type_register = "register";
constexpr const char* trunk_type_options = "options";
constexpr const char* call_priority_emergency = "911";
