/*
 * Passes MySQL queries from scripts to the database hook and returns the results to their
 * callbacks. js_mysql_query copies the connection values and the query into a request, stores the
 * callback in the stash under the request's id and calls the hook. js_mysql_result later uses the
 * same id to find the callback and converts columns and rows to script arrays.
 */
#include "script/natives/mysql_natives.h"

#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"
#include "system/location_scope.h"

namespace {

uint32_t js_mysql_next_id = 1;

// Leaves exactly two values on the stack, the column array below the row array. Together with the
// status pushed before, they make the three arguments that js_mysql_result announces.
void push_result(duk_context* ctx, const std::vector<js_mysql_column>& columns, const std::vector<js_mysql_row>& rows) {
    duk_idx_t names = duk_push_array(ctx);
    for (size_t i = 0; i < columns.size(); ++i) {
        js_push_str_array(ctx, {columns[i].table, columns[i].name});
        duk_put_prop_index(ctx, names, static_cast<duk_uarridx_t>(i));
    }
    duk_idx_t list = duk_push_array(ctx);
    for (size_t r = 0; r < rows.size(); ++r) {
        duk_idx_t row = duk_push_array(ctx);
        for (size_t c = 0; c < rows[r].size(); ++c) {
            // The bounds test comes first because a row may hold more cells than there are
            // columns; such extra cells become strings. A cell in a column of type 252 becomes a
            // byte array.
            if (c < columns.size() && columns[c].type == js_mysql_blob_type)
                js_push_str_bytes(ctx, rows[r][c]);
            else
                js_push_str(ctx, rows[r][c]);
            duk_put_prop_index(ctx, row, static_cast<duk_uarridx_t>(c));
        }
        duk_put_prop_index(ctx, list, static_cast<duk_uarridx_t>(r));
    }
}

}  // namespace

duk_ret_t js_mysql_query(duk_context* ctx) {
    if (!duk_is_object(ctx, 0)) return 0;
    js_mysql_request request;
    request.address = js_prop_str(ctx, 0, "address");
    request.database = js_prop_str(ctx, 0, "database");
    request.user = js_prop_str(ctx, 0, "username");
    request.password = js_prop_str(ctx, 0, "password");
    request.query = js_prop_str(ctx, 0, "query");
    location_scope scope("system.mysql", request.query);
    request.id = static_cast<int32_t>(js_mysql_next_id++);
    auto query = script_database_hooks().mysql_query;
    duk_get_prop_string(ctx, 0, "callback");
    // Without a hook nothing is stored, as no query will run to use the callback. With a hook but
    // no callback the query still runs.
    if (query && duk_is_function(ctx, -1)) {
        duk_push_global_stash(ctx);
        duk_get_prop_string(ctx, -1, "mysql");
        duk_dup(ctx, -3);
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(request.id));
        duk_pop_2(ctx);
    }
    duk_pop(ctx);
    // Called after the callback is stored, so that a result can find it however soon it arrives.
    if (query) query(request);
    return 0;
}

void js_mysql_result(int32_t id, int32_t status, const std::vector<js_mysql_column>& columns,
                     const std::vector<js_mysql_row>& rows) {
    js_call_stored(js_context, {str(), str("mysql callback"), str("MySQL callback"), "JavaScript threw error for HTTP callback"},
                   "mysql", id, true, [&](duk_context* ctx) {
                       duk_push_int(ctx, status);
                       push_result(ctx, columns, rows);
                       return 3;
                   });
}
