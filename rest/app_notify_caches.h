// What the REST API remembers for the apps' notifications, per account:
//  - the accounts the accounts list last showed on each of its
//    connections (`record_shown_accounts`, replaced by a first page and
//    added to by later ones); a connection's entries go when the
//    connection does (`forget_connection_accounts`), the account entries
//    stay;
//  - the call objects an app may see in the domain's call list.  No rule
//    derives them from the account's "appcalls" filter, so nothing adds
//    entries: without an entry for the account a list passes every call
//    while the filter is empty, and none once it is set.
// Their sizes are reported in the memory report's "api" member.
//
// Main thread, under ctrl_run_mutex; plain globals without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/str.h"

using shown_accounts = std::map<int32_t, std::map<int32_t, std::set<int32_t>>>;
shown_accounts& notify_app_user_cache();
std::map<int32_t, std::set<int32_t>>& notify_app_cobj_cache();

void record_shown_accounts(int32_t account, int32_t connection_id, const std::vector<int32_t>& accounts, bool replace);
void forget_connection_accounts(int32_t connection_id);
// Whether the account's app may see the call under that "appcalls" filter.
bool notify_app_cobj_cache_allows(int32_t call, int32_t account, const str& filter);
