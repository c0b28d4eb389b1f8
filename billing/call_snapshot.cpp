/*
 * Writes the listed columns of a call as JSON text and reads single values back, falling back to
 * the live call.
 */
#include "billing/call_snapshot.h"

#include "core/format.h"
#include "db/schema.h"

namespace {
// "referred_by" follows the fifteen: who transferred the call, as the
// call named it when the leg ended.
constexpr const char* snapshot_columns[] = {"cdrid", "id", "domain", "from", "to", "cmc", "lang",   "iu",
                                            "type",  "t0", "dw",     "dr",   "dh", "ia",  "missed", "referred_by"};
// Makes a change to the column list fail to build until the count here is changed too.
static_assert(std::size(snapshot_columns) == 16);
}  // namespace

str call_cdr_snapshot(int32_t call) {
    db_table& calls = memory_table(table_id::cobjs);
    str members;
    for (const char* column : snapshot_columns) {
        if (!members.empty()) members += ",";
        members += str("%j:%j", format_arg_str(str(column)), format_arg_str(calls.get(call, str(column))));
    }
    return str("{%s}", format_arg_str(members));
}

str cdr_value(const json_value& snapshot, int32_t call, const str& column) {
    // An empty string in the snapshot still wins; the live column serves when the member is
    // missing or not a string.
    if (snapshot.has_string(column)) return snapshot.get_string(column);
    return memory_table(table_id::cobjs).get(call, column);
}
