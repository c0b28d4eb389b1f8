// Translation of row references for replication.
//
// Rows refer to one another by row ids, which mean something only inside
// one installation.  In replication mode every saved row of a persistent
// table carries an object id, and a row can be written in its replication
// form: its columns with every reference to another row replaced by that
// row's object id (a few account references by the account's name), and
// without its domain column, which the receiving side fills in with its own
// domain.  Keys to ids is the inverse: it turns a received form back into
// local row ids, with the receiving domain in the domain columns.
//
// The forms read back to the values they were made from: a name written
// alone is looked up in the receiving domain, a "name@domain" text as an
// address, and a condition's service flag by its users row's object id.
//
// Nothing sends the forms anywhere yet; `replicate_row` builds them and
// `apply_replicated_row` writes received ones into the local tables.
//
// Everything here runs in the control half under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

using row_record = std::map<str, str>;

// The replication form of a row of the table (every column of the row in
// `columns`), for the row of that id.
row_record ids_to_keys(const str& table, int32_t id, const row_record& columns);
// The record with its references turned back into local row ids.
row_record keys_to_ids(const str& table, int32_t receiving_domain, const row_record& record);

// The two account reference kinds, on one value each.
str account_ref_to_key(const str& value, int32_t receiving_domain);
str account_ref_from_key(const str& value, int32_t receiving_domain);
str account_list_to_names(const str& value, int32_t receiving_domain);
str account_list_from_names(const str& value, int32_t receiving_domain);

// The hooks of the table database in replication mode: a saved row (owning
// domain and replication form) and a deleted row (owning domain).
void replicate_row(const str& table, int id, const str& object_id, const row_record& columns);
void replicate_deleted_row(const str& table, int id, const str& object_id);

// Writes a received record (with its "_id") into the local table of that
// name: the row that owns the object id, or a new one that takes it.
void apply_replicated_row(int32_t receiving_domain, const str& table, const row_record& record);
// `apply_replicated_row` when the record has an "_id"; nothing otherwise.
void apply_replicated_record(int32_t receiving_domain, const str& table, const row_record& record);

// Called when a file of a domain was stored or its deletion posted; files
// are not replicated.
void file_stored_hook(int32_t domain, const str& file_name);
void file_deleted_hook(int32_t domain, const str& file_name);
