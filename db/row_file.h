// Row files: the files that mirror the rows of persistent tables.
//
// A persistent table named "users" keeps one file per row, "users/17.xml"
// for row 17, and its next row id as decimal text in "users/index.txt".  A
// row file has one of two forms: XML (a "row" element with one child per
// non-empty column) or binary, beginning with "TLVB" and followed by items
// of a 16-bit name length (bit 15: enciphered), the name, a 32-bit value
// length and the value, all big-endian.  Readers tell them apart by the
// magic, so a table may switch forms and still read its old files.
//
// Columns declared encrypted are stored enciphered with the column cipher:
// AES-128 in CFB-128 mode, a fresh 16-byte IV from the kernel's random
// source in front of the cipher text.  The key is the install's secret (the
// setting `random`, Base64) combined by XOR with a constant of the program.
//
// Hazards:
//  - Every file is replaced through a temporary file and a rename, so a
//    crash leaves the old or the new file whole.  A failed write puts the
//    row back to what its file holds (`db_table::restore_row`).
//  - Changing the setting `random` makes every value enciphered before
//    unreadable; no error is reported for such values.
//  - Everything here runs under `ctrl_run_mutex`, like the tables.
#pragma once

#include <map>
#include <vector>

#include "core/str.h"
#include "db/db_table.h"

// The row-file layer as the tables call it (`db_row_file_hooks_to_install`).
db_row_file_hooks row_file_services();

// The reader of system settings (index, out value), set at start-up by the
// settings registry; without it every setting reads empty.
void set_db_setting_reader(void (*reader)(int index, str& out));
bool db_setting_reader_installed();
// A setting through that reader; empty without one.
void db_read_setting(int index, str& out);

// The row id that a directory entry's name gives a row file: a decimal
// integer above 0 (no leading zero, at most 2^31 - 1) followed by ".xml";
// 0 for every other name.
int32_t row_file_id(const str& name);
// Appends the ids of the entries of the directory named by a decimal
// integer above 0 followed by ".xml", in listing order.  The temporary
// files of writes that a kill interrupted are removed on the way: the
// caller holds the table, so no write of it is under way.
void list_row_files(const str& directory, std::vector<int>& out);
// Reads the file of one row into the table (a missing or empty file makes
// no row).  A damaged file is copied aside (`keep_damaged_row_file`) and
// makes no row either: the table quarantines its id, so that the file is
// never rewritten or removed and repairing it restores the row.
void read_row(db_table& table, int id);
// Reads the next-id file; next row id 1 when it is missing or not above 0.
void read_next_id(db_table& table);
// The number the table's next-id file holds, 0 when it holds none.
int32_t stored_next_id(const db_table& table);
// The number at the start of a next-id file's text (blanks, then digits; a
// line end or anything else after them is ignored), up to 2^31 - 1; 0 when
// it does not begin with a number.
int32_t next_id_of_text(const str& text);

// What makes a row file's text damaged: a TLVB item that runs past the end,
// an XML text that is not one whole document or whose root is not "row".
// Empty for a whole file.
str row_file_problem(const str& text);
// A row file that is damaged (and not empty) is copied, with a log line,
// into the folder "quarantine" of its table ("<table>/quarantine/<id>.xml",
// or "<id>.<n>.xml" beside an earlier copy of other content).  True when
// the text was damaged.
bool keep_damaged_row_file(const str& table, int id, const str& text);
// The text of the row's file in the table's form.
str build_row_file(const db_table& table, int id);
// Every item of a row file by name, enciphered ones deciphered; "_id" is
// kept as stored (raw bytes from TLVB, Base64 text from XML).
std::map<str, str> parse_row_file(const str& text);
// The value of the first item of that name in the row's file; empty when
// the file or the item is missing.
str read_row_column(const db_table& table, int id, const str& name);

// The path of a row file ("<table>/<id>.xml") and of the next-id file
// ("<table>/index.txt").
str row_file_path(const str& table, int id);
str next_id_file_path(const str& table);
// One item of a row file, as stored: raw bytes in the TLVB form, text in the
// XML form (Base64 when enciphered).
struct row_file_item {
    str name;
    str value;
    bool enciphered;
};
// True when the text is in the TLVB form (begins with "TLVB").
bool is_tlvb_text(const str& text);
// The items of either form, in file order.  A TLVB file cut short yields its
// items up to the cut; an XML file whose root is not "row" yields nothing.
void read_row_file_items(const str& text, std::vector<row_file_item>& items);
// Appends one TLVB item (bit 15 of the name length set when flagged).
void append_tlvb_item(str& out, const str& name, const str& value, bool flagged);

// The column cipher.
str column_cipher_key();
str encrypt_value(const str& plain);
str decrypt_value(const str& stored);
