// The queries of scripts (system.MySQLQuery) on the MariaDB client: one
// client per key, at most `mariadb_script_client_limit` at once.  A query
// for a further key fails with 2003 (no connection) from the main loop's
// row, like a client that cannot connect.
#pragma once

#include "script/script_database_services.h"

constexpr size_t mariadb_script_client_limit = 16;

void mariadb_script_query(const js_mysql_request& request);
