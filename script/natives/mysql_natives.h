// The MySQL native of "system": MySQLQuery({address, database, username,
// password, query, callback}) queues the query on the connection of those
// four values (script_database_services.h) and returns at once.  The
// callback, kept meanwhile in the stash object "mysql" under the query's
// id, is called as callback(status, columns, rows): status 0 or the error
// number (2003 when no connection could be made, 2013 when it was lost),
// columns [table, name] pairs, rows arrays of values (a Uint8Array for
// BLOB-type columns, the text columns among them; a string otherwise).
#pragma once

#include <cstdint>
#include <vector>

#include "duktape.h"
#include "script/script_database_services.h"

duk_ret_t js_mysql_query(duk_context* ctx);
// The result of the query with that id.
void js_mysql_result(int32_t id, int32_t status, const std::vector<js_mysql_column>& columns,
                     const std::vector<js_mysql_row>& rows);

constexpr int32_t js_mysql_blob_type = 252;
constexpr int32_t js_mysql_cannot_connect = 2003;
