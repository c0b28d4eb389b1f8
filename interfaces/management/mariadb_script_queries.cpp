#include "interfaces/management/mariadb_script_queries.h"

#include "interfaces/management/mariadb_client.h"
#include "script/natives/mysql_natives.h"

namespace {

void deliver(void*, int32_t id, int32_t error, const std::vector<mariadb_column>& columns,
             const std::vector<mariadb_row>& rows) {
    std::vector<js_mysql_column> script_columns;
    for (const mariadb_column& c : columns) script_columns.push_back({c.table, c.name, c.type});
    js_mysql_result(id, error, script_columns, rows);
}

}  // namespace

void mariadb_script_query(const js_mysql_request& request) {
    str key = mariadb_key(request.address, request.database, request.user, request.password);
    auto it = mariadb_clients().find(key);
    if (it == mariadb_clients().end() && mariadb_clients().size() >= mariadb_script_client_limit) {
        mariadb_client& refused = mariadb_clients()[key];
        refused.key = key;
        refused.failure = mariadb_cannot_connect;
        refused.query(nullptr, request.query, request.id, deliver);
        return;
    }
    mariadb_client_for(request.address, request.database, request.user, request.password)
        .query(nullptr, request.query, request.id, deliver);
}
