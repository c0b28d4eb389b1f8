// The table natives of "system": rows and cells of the table database,
// called as methods of a handle object whose property "name" names the
// table (a memory table or a disk table, the name compared byte for byte).
// A handle that names no table reaches nothing: the natives return 0, empty
// text, false, an empty array, or the handle.  No permission is tested:
// only system-administrator code reaches them.
#pragma once

#include "core/str.h"
#include "duktape.h"

// tableAddRow(save): the id of a new row.
duk_ret_t js_table_add_row(duk_context* ctx);
// tableRemoveRow(id).
duk_ret_t js_table_remove_row(duk_context* ctx);
// tableGet(id, column): the cell's text.
duk_ret_t js_table_get(duk_context* ctx);
// tableHas(id).
duk_ret_t js_table_has(duk_context* ctx);
// tableSet(id, column, value, save = true): the handle.
duk_ret_t js_table_set(duk_context* ctx);
// tableSetTemp(id, column, value): the change in memory only; the handle.
duk_ret_t js_table_set_temp(duk_context* ctx);
// tableCount([column, value[, column, value]]): the rows (disk tables: one
// pair at most); other argument counts give 0.
duk_ret_t js_table_count(duk_context* ctx);
// tableSearch([column, value, ... up to three pairs]): the row ids in
// ascending order; other argument counts give an empty array.
duk_ret_t js_table_search(duk_context* ctx);
// dropStats(disk table, column, limit): deletes rows from the front while
// their cell is `below_limit`, at most `js_drop_stats_limit` per call.
duk_ret_t js_drop_stats(duk_context* ctx);

constexpr int js_drop_stats_limit = 25;

// Compares from the right: the last four characters weigh most, then each
// pair before them; a text shorter than the group counts as below, equal
// texts do not.
bool below_limit(const str& value, const str& limit);
