/*
 * Builds script objects from rows of the in-memory call and leg tables and hands them to script
 * listeners. The key tables decide which columns become properties, a cell reader fetches the text
 * of one column, and the row helpers join the two on the engine's value stack. The emit functions
 * wrap both objects and an account id into the event's data, so the data shows the rows as they
 * are when the event is built.
 */
#include "script/natives/call_event_natives.h"

#include "core/format.h"
#include "db/schema.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/natives/row_objects.h"

namespace {

using enum js_cell;

// An entry gives the property name, then the column, then the kind that selects how the cell's
// text is turned into a script value. Property and column names agree in this table, but they are
// separate fields. A column without an entry here does not reach the call object.
constexpr js_row_key call_keys[] = {
    {"id", "id", text},
    {"leg", "leg", number},
    {"ofrom", "ofrom", text},
    {"oto", "oto", text},
    {"from", "from", text},
    {"to", "to", text},
    {"t0", "t0", text},
    {"t1", "t1", text},
    {"sc", "sc", number},
    {"ss", "ss", number},
    {"st", "st", text},
    {"dw", "dw", number},
    {"dr", "dr", number},
    {"dt", "dt", number},
    {"hs", "hs", number},
    {"dh", "dh", number},
    {"tr", "tr", text},
    {"state", "state", text},
    {"type", "type", text},
    {"is", "is", text},
    {"if", "if", text},
    {"i1", "i1", text},
    {"i2", "i2", text},
    {"i3", "i3", text},
    {"i4", "i4", text},
    {"i5", "i5", text},
    {"i6", "i6", text},
    {"i7", "i7", text},
    {"i8", "i8", text},
    {"iu", "iu", account},
    {"il", "il", account},
    {"ia", "ia", account},
    {"domain", "domain", domain},
    {"clip", "clip", text},
    {"flag", "flag", text},
    {"lang", "lang", text},
    {"diversion", "diversion", text},
    {"loop", "loop", number},
    {"cmc", "cmc", text},
    {"priority", "priority", text},
    {"tp", "tp", text},
    {"cdrid", "cdrid", text},
    {"dialplan", "dialplan", text},
    {"history", "history", text},
    {"wuc", "wuc", text},
    {"score", "score", text},
};

// After "ref" and "leg" (the leg's own id).
constexpr js_row_key leg_keys[] = {
    {"id", "id", text},
    {"cid", "cid", text},
    {"ext", "ext", account},
    {"trunk", "trunk", text},
    {"reg", "reg", text},
    {"inbound", "inbound", text},
    {"from", "from", text},
    {"to", "to", text},
    {"ppi", "ppi", text},
    {"pai", "pai", text},
    {"rpi", "rpi", text},
    {"state", "state", text},
    {"code", "code", text},
    {"start", "start", text},
    {"connect", "connect", text},
    {"stamp", "stamp", text},
    {"last", "last", text},
    {"dtmfhist", "dtmfhist", text},
    {"cu", "cu", text},
    {"cr", "cr", text},
    {"cl", "cl", text},
    {"cp", "cp", text},
    {"cd", "cd", text},
    {"cc", "cc", text},
    {"rate", "rate", text},
    {"cn", "cn", text},
    {"sec", "sec", text},
    {"codec", "codec", text},
    {"tap", "tap", text},
    {"listener", "listener", text},
    {"source", "source", text},
    {"reci", "reci", text},
    {"rm", "rm", text},
    {"prio", "prio", text},
    {"stat", "stat", text},
    {"number", "number", text},
    {"party", "party", text},
    {"reason", "reason", text},
    {"redirect", "redirect", text},
    {"cell_leg", "cell_leg", text},
    {"history", "history", text},
};

// The reader keeps its own copy of table and row, so it may outlive this call. With a row of 0 or
// less it answers an empty string for any column and never touches the table.
js_cell_reader memory_cells(table_id table, int32_t row) {
    return [table, row](const char* column) { return row > 0 ? memory_table(table).get(row, str(column)) : str(); };
}

}  // namespace

void js_call_object_json(duk_context* ctx, int32_t call) {
    js_push_row_object(ctx, call_keys, memory_cells(table_id::cobjs, call));
}

void js_leg_json(duk_context* ctx, int32_t leg) {
    duk_push_object(ctx);
    // The table is read only for a positive id. Leg 0 therefore gives "ref" 0, "leg" 0 and empty
    // cells for the rest.
    duk_push_int(ctx, leg > 0 ? memory_table(table_id::legs).get(leg, str("ref")).to_int() : 0);
    duk_put_prop_string(ctx, -2, "ref");
    duk_push_int(ctx, leg);
    duk_put_prop_string(ctx, -2, "leg");
    js_put_row_keys(ctx, leg_keys, memory_cells(table_id::legs, leg));
}

void js_emit_call_action(const str& event, int32_t call, int32_t leg, int32_t account) {
    str label("Action %s", format_arg_str(event));
    // The builder refers to the arguments by reference, so it must run before this function
    // returns. It leaves one object on the stack and returns 1 for it.
    js_emit(js_context, {str(), label, label, "JavaScript threw error emit call action"}, event, [&](duk_context* ctx) {
        duk_push_object(ctx);
        js_leg_json(ctx, leg);
        duk_put_prop_string(ctx, -2, "leg");
        js_call_object_json(ctx, call);
        duk_put_prop_string(ctx, -2, "call");
        duk_push_int(ctx, account);
        duk_put_prop_string(ctx, -2, "user");
        return 1;
    });
}

void js_emit_call_error_notavailable(int32_t call, int32_t account) {
    // No leg is involved, so 0 is passed and the event still carries a "leg" object, with empty
    // cells, instead of lacking the member.
    js_emit_call_action(str("call-error-notavailable"), call, 0, account);
}
