// The domain, account and number natives of "system": settings of domains
// and accounts, the number conversions, the account lookup, the address-book
// cache and the account import.  Domains and accounts are read as
// account_arguments.h says.  `domainSet` writes the cell directly (only
// system-administrator code reaches it); `accountSet` takes the validating
// path of the web pages and the REST API.
#pragma once

#include "duktape.h"

// domainGet(domain, column): the cell of "domains"; column "*" the id.
duk_ret_t js_domain_get(duk_context* ctx);
// domainSet(domain, column, value): writes and saves the cell of an
// existing domain.
duk_ret_t js_domain_set(duk_context* ctx);
// accountGet(domain, account, setting): "alias-name", "display-name",
// "language", "eani-number", "eani-name", "agents" (an agent group's agent
// ids), a column of "users", else a column of the account's kind table.
duk_ret_t js_account_get(duk_context* ctx);
// accountSet(domain, account, setting, value).
duk_ret_t js_account_set(duk_context* ctx);
// domainGlobalNumber(domain, number), domainLocalNumber(domain, number).
duk_ret_t js_domain_global_number(duk_context* ctx);
duk_ret_t js_domain_local_number(duk_context* ctx);
// globalNumber(number, country, area), localNumber(number, country, area).
duk_ret_t js_global_number(duk_context* ctx);
duk_ret_t js_local_number(duk_context* ctx);
// findUser(domain id, name): the account id; 0 unless a number and a string.
duk_ret_t js_find_user(duk_context* ctx);
// invalidateCache("adrbook", domain id, account id): drops the account's
// cached address book; the object it was called on.
duk_ret_t js_invalidate_cache(duk_context* ctx);
// createAccounts({csv}): imports the accounts into the first domain, only
// while no extension exists.
duk_ret_t js_create_accounts(duk_context* ctx);
