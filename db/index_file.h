// Index files of disk tables: the record layout of the bucket files and the
// bookkeeping of one bucket.
//
// The ids of a disk table are split into buckets of 2048 consecutive ids;
// bucket n has the file "<table>/index/<n>.bin".  A file is a sequence of
// records, each one code byte followed by its data, all numbers big-endian
// unsigned 32-bit:
//
//   'c' L(1) name(L)          the current column
//   'v' M(4) value(M)         the current value (snapshot)
//   'i' K(4) id(4) x K        snapshot: rows holding the current value
//   'r' id(4)                 journal: the current row
//   's' M(4) value(M)         journal: the current row now holds the value in
//                             the current column ("_id": its object id)
//   'x'                       journal: the current row was deleted
//
// A file begins with a snapshot (written whole through a temporary file and
// a rename) and grows by journal records appended after it.
//
// Hazards:
//  - An append can be cut short by a crash, a kill or a full disk.  The
//    reader drops a record that runs past the end of the file (and logs it)
//    and cuts the file back to its last whole record, so that later appends
//    are never read behind a torn one.  A failed append is replaced by a
//    snapshot of the bucket; when that fails too, the index files are
//    removed, and made again from memory at the table's next change once
//    no episode of failed writes lasts (core/file.h `log_file_failure`),
//    else rebuilt from the row files at the next open.
//  - The process is the only writer; nothing here takes a lock (the tables
//    run under `ctrl_run_mutex`).
#pragma once

#include <cstdint>

#include "core/str.h"

constexpr int index_bucket_ids = 2048;

// The record codes.
constexpr char index_record_column = 'c';
constexpr char index_record_value = 'v';
constexpr char index_record_ids = 'i';
constexpr char index_record_row = 'r';
constexpr char index_record_set = 's';
constexpr char index_record_delete = 'x';

// The bookkeeping of one bucket of a disk table.
struct bucket_state {
    // Existing rows of the bucket.
    int32_t rows = 0;
    // "s" records in the bucket's file and pending since its last snapshot.
    int32_t journal_records = 0;
    // The row of the last "r" record written for the bucket; 0 for none.
    int32_t current_row = 0;
    // The column of the last "c" record written for the bucket.
    str current_column;
    // Journal bytes not yet appended to the file.
    str pending;
    // The bucket's number (row id / 2048).
    int32_t number = 0;
};

// Appends a 4-byte big-endian number.
void append_index_number(str& out, uint32_t value);
// Reads a 4-byte big-endian number.
uint32_t read_index_number(const char* p);
