// Script objects built from table rows: one key per row of a constant key
// table, each read from one cell and turned into the key's kind of value.
// Scripts get a fresh copy at each event; what they change in it never
// reaches the rows.  A missing row reads as empty cells.
#pragma once

#include <functional>
#include <span>

#include "core/str.h"
#include "duktape.h"

enum class js_cell {
    text,     // the cell unchanged
    number,   // the cell read as a decimal integer (empty 0, up to the first non-digit)
    account,  // the name of the account whose id the cell holds, empty for none
    domain,   // the name of the domain whose id the cell holds
    words,    // an array of the cell's words split at blanks, empty words dropped
};

struct js_row_key {
    const char* key;
    const char* column;
    js_cell kind;
};

// Reads a cell of the row by column name.
using js_cell_reader = std::function<str(const char* column)>;

// Adds the keys of the table in order to the object on top of the stack.
void js_put_row_keys(duk_context* ctx, std::span<const js_row_key> keys, const js_cell_reader& cell);
// Pushes a new object with the keys of the table in order.
void js_push_row_object(duk_context* ctx, std::span<const js_row_key> keys, const js_cell_reader& cell);
