// The database client that scripts reach, installed from the interfaces
// folder (its MariaDB client): `mysql_query` queues a query for the
// connection of its server, database, user and password and later hands
// the result to `js_mysql_result`.  Not installed (a build without that
// folder), a query is dropped with its callback.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

struct js_mysql_column {
    str table;
    str name;
    int32_t type = 0;  // the protocol's column type code (252 for BLOB-type columns)
};
using js_mysql_row = std::vector<str>;

struct js_mysql_request {
    str address;  // numeric, optionally with ":port"
    str database;
    str user;
    str password;
    str query;
    int32_t id = 0;
};

struct script_database_services {
    void (*mysql_query)(const js_mysql_request& request) = nullptr;
};
script_database_services& script_database_services_to_install();
const script_database_services& script_database_hooks();
