// The owning domain of a row, and the account services that the table
// database borrows from the account and trunk code.
//
// Most rows belong to one domain (tenant), but only some tables hold the
// domain's id themselves; the others reach it through the account, group,
// dial plan or chat that the row belongs to.  `row_domain` follows those
// references; replication asks it for every row saved or deleted.
//
// The account services live above the table database; their owners install
// them at start-up.  Until then every account has no domain and no name and
// no lookup finds anything.
//
// Everything here runs in the control half under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct db_account_services {
    // users.domain, else the domain of the account's primary alias (written
    // back into users.domain); 0 for account 0.
    int32_t (*account_domain)(int32_t account) = nullptr;
    // The name of the account's primary alias; "" when there is none.
    str (*account_name)(int32_t account) = nullptr;
    // The account of that (lower-cased) name in the domain; 0 when none or
    // disabled.
    int32_t (*find_account)(int32_t domain, const str& name) = nullptr;
    // The account of a "name@domain" text; 0 when none.
    int32_t (*find_account_by_address)(const str& address) = nullptr;
    // True for an account of type "srvflags".
    bool (*account_is_service_flag)(int32_t account) = nullptr;
    // The domain of the users row of that type whose id is the row id.
    int32_t (*typed_row_domain)(int32_t row, const str& table) = nullptr;
};
db_account_services& db_account_services_to_install();
const db_account_services& db_accounts();

// The id of the domain that owns the row; 0 for rows of the whole system,
// for tables without a rule, and wherever a reference leads to a missing row
// or an empty column.
int32_t row_domain(const str& table, int32_t id);
