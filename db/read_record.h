// What a piece of control-half work read: the memory tables it looked up
// and the settings it read, so that its result can be kept until one of
// them changes.
//
// Every memory table carries a change stamp, drawn from one clock that only
// rises, which the table renews on each change of a cell, a row, a column
// or an object id (`db_table::change_stamp`).  While a `reading_into` scope
// is open on the thread, `memory_table` (and so `table_by_name`) enters each
// table it hands out in the scope's record, with its stamp at that moment,
// and the settings reader enters each setting with the value it gave.  A
// result made inside the scope depends on nothing else when its maker reads
// only tables and settings (no clock, no registration state, no counter of
// its own): it is still what the maker would give as long as every table of
// the record keeps its stamp and every setting its value (`still_current`
// in the settings code, system/registry.h).
//
// Scale: the note costs a thread-local load and a branch on every table
// lookup outside a scope; inside one, a short linear search (a list reads a
// handful of tables and settings).
//
// Hazards:
//  - A table reference taken before the scope opened is not seen: makers
//    look their tables up inside the scope (they all do, through
//    `memory_table`).
//  - A stamp is taken when the table is looked up, so a maker that changes
//    a table it has read makes a record that is stale at once (its result
//    is made again next time): never wrong, only not kept.
//  - Scopes nest; a note enters every open scope's record.  Control half
//    only (the tables are its own).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/str.h"

enum class table_id : uint8_t;

struct read_record {
    std::vector<std::pair<table_id, uint64_t>> tables;  // each table read, with its stamp then
    std::vector<std::pair<int, str>> settings;          // each setting read, with its value then
    bool empty() const { return tables.empty() && settings.empty(); }
    void clear() {
        tables.clear();
        settings.clear();
    }
};

// Records every table looked up and every setting read on this thread into
// `record` (cleared first) until the scope ends.
class reading_into {
public:
    explicit reading_into(read_record& record);
    ~reading_into();
    reading_into(const reading_into&) = delete;
    reading_into& operator=(const reading_into&) = delete;

private:
    read_record& record_;
    reading_into* outer_;
    friend void note_table_read(table_id, uint64_t);
    friend void note_setting_read(int, const str&);
};

// The innermost open scope of this thread; null outside every scope.
extern constinit thread_local reading_into* open_reading_scope;
inline bool reading_open() { return open_reading_scope != nullptr; }

// Called by the lookups while `reading_open()`.
void note_table_read(table_id id, uint64_t stamp);
void note_setting_read(int index, const str& value);

// A new stamp from the one rising clock of the tables.
uint64_t next_change_stamp();
