// "DBSet", "DBGet", "DBIndex" and "DBSearch": rows of the table database
// read and written by name, below the meaning of their tables, for system
// administrators.
//
// The requests name their table by "Table", exactly as one of the tables
// open to direct access (`is_table_name`, db/schema.h); any other name, or
// one of those without an in-memory table, touches nothing and gets an
// empty answer.  Columns come as "Column" children with a "Name" and a
// "Value"; a Column without a Name is dropped, a later one of the same
// name wins, and they are taken in name order.  Values travel in clear,
// enciphered columns included (they are enciphered in the row files only).
//
// - DBSet: with Columns, writes them into row "Index" (a new row for
//   Index 0; a row of a missing id is created where the table creates rows)
//   and saves the row once; a "password" written into "extensions" hands
//   the new credentials to the owner's live registrations.  Without
//   Columns, deletes row Index.  Answers the row's Index.  A password or
//   PIN of "extensions", or a "password" of "admins", that the password
//   policy refuses (accounts/password_rules.h) and that would change the
//   row writes nothing and answers Index 0.
// - DBGet: the requested columns of row Index that the table declares,
//   each once, in name order, escaped.
// - DBIndex: the table's next row id.
// - DBSearch: the ids of the rows whose Columns (none to three) all hold
//   the given values, walked upwards, or downwards with "Back" exactly
//   "true", passing over "Skip" rows and listing at most "Max", always in
//   ascending order.  Four Columns or more, or an undeclared column, list
//   nothing.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

str soap_api_db_set(const str& content);
str soap_api_db_get(const str& content);
str soap_api_db_index(const str& content);
str soap_api_db_search(const str& content);
