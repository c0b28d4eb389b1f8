/*
 * Assembles one nested object from a call's main row and the rows of four further disk tables, and
 * emits it as an event. The main row's Call-ID is the link: it is read once and used to select the
 * rows of the other tables. The key tables map short column names to the property names scripts
 * see, and a table of arrays drives the loop that adds the lists.
 */
#include "script/natives/cdr_event_natives.h"

#include "accounts/account_names.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"
#include "script/natives/row_objects.h"

namespace {

using enum js_cell;

// The second string is the column: "start" is read from "t0" and "end" from "t2". Column "i" is
// the Call-ID that joins the other tables.
constexpr js_row_key cdr_keys[] = {
    {"callid", "i", text}, {"from", "f", text},     {"to", "t", text},         {"wuc", "w", text},
    {"rating", "r", text}, {"start", "t0", number}, {"connect", "t1", number}, {"end", "t2", number},
};

constexpr js_row_key recording_keys[] = {
    {"time", "t", number},     {"file", "f", text},         {"log", "l", text},
    {"account", "a", account}, {"extension", "e", account},
};

// Columns "u" and "e" are each read twice, once as an account and once as plain text, under two
// property names. Changing one of these columns means changing both entries.
constexpr js_row_key state_keys[] = {
    {"type", "y", text},
    {"from", "f", text},
    {"to", "t", text},
    {"language", "l", text},
    {"code", "c", number},
    {"start", "s", number},
    {"durationivr", "di", number},
    {"durationring", "dr", number},
    {"durationtalk", "dt", number},
    {"durationhold", "dh", number},
    {"durationidle", "dl", number},
    {"missed", "im", words},
    {"reason", "r", text},
    {"account", "u", account},
    {"accountuser", "u", text},
    {"extension", "e", account},
    {"extensionuser", "e", text},
};

// Column letters have a meaning per table: "u" is the cost here, but the account in the states and
// the extension in the extension legs. Do not carry an entry from one table to another by its
// letter.
constexpr js_row_key trunk_leg_keys[] = {
    {"direction", "o", text},  {"from", "f", text},  {"to", "t", text},           {"remoteparty", "r", text},
    {"localparty", "l", text}, {"trunk", "i", text}, {"cost", "u", text},         {"start", "s", number},
    {"connect", "c", number},  {"end", "e", number}, {"code", "k", number},       {"ipadr", "p", text},
    {"quality", "vq", text},   {"cmc", "cmc", text}, {"extension", "x", account}, {"codec", "tc", text},
    {"mos", "mos", text},
};

constexpr js_row_key extension_leg_keys[] = {
    {"callid", "i", text},       {"from", "f", text},     {"to", "t", text},        {"direction", "o", text},
    {"extension", "u", account}, {"redirect", "r", text}, {"idle", "idle", number}, {"start", "s", number},
    {"connect", "c", number},    {"end", "e", number},    {"ipadr", "p", text},     {"quality", "vq", text},
    {"type", "ct", text},        {"read", "rd", text},    {"deleted", "dl", text},  {"ua", "ua", text},
    {"cmc", "cmc", text},        {"codec", "xc", text},
};

// Describes one list of the record: its property name, its table, the column holding the Call-ID
// and the keys of its rows. The column differs: "c" for recordings, "cid" for the others.
struct cdr_array {
    const char* key;
    table_id table;
    const char* call_id_column;
    std::span<const js_row_key> keys;
};

constexpr cdr_array arrays[] = {
    {"recordings", table_id::recs, "c", recording_keys},
    {"states", table_id::cdri, "cid", state_keys},
    {"trunklegs", table_id::cdrt, "cid", trunk_leg_keys},
    {"extensionlegs", table_id::cdre, "cid", extension_leg_keys},
};

js_cell_reader disk_cells(table_id table, int32_t row) {
    return [table, row](const char* column) { return row > 0 ? disk_table_of(table).get(row, str(column)) : str(); };
}

void push_rows(duk_context* ctx, const cdr_array& array, const str& call_id) {
    duk_push_array(ctx);
    // The array is already pushed, so this early return also leaves exactly one value for the
    // caller to store.
    if (call_id.empty()) return;
    duk_uarridx_t index = 0;
    for (int32_t row : disk_table_of(array.table).select(str(array.call_id_column), call_id)) {
        js_push_row_object(ctx, array.keys, disk_cells(array.table, row));
        // The index advances after a row is stored, so two rows become elements 0 and 1 without
        // gaps.
        duk_put_prop_index(ctx, -2, index++);
    }
}

}  // namespace

void js_cdr_record_json(duk_context* ctx, int32_t domain, int32_t row) {
    duk_push_object(ctx);
    js_set_prop_str(ctx, -1, "domain", domain > 0 ? domain_name(domain) : str());
    js_cell_reader cell = disk_cells(table_id::cdr, row);
    js_put_row_keys(ctx, cdr_keys, cell);
    // A missing row gives an empty Call-ID, so the four lists are still present but empty and
    // scripts can loop over them unchecked.
    str call_id = cell("i");
    for (const cdr_array& array : arrays) {
        push_rows(ctx, array, call_id);
        duk_put_prop_string(ctx, -2, array.key);
    }
}

void js_emit_cdr(int32_t domain, int32_t row) {
    js_emit(js_context, {str(), str("Emit CDR"), str("CDR"), "JavaScript threw error emit CDR", domain}, str("cdr"),
            [&](duk_context* ctx) {
                // The tables are read when the emit call asks for its argument, not beforehand.
                js_cdr_record_json(ctx, domain, row);
                return 1;
            });
}
