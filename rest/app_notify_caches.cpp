/*
 * Keeps two process-wide maps, created on first use, that the functions below fill, prune and
 * query by account.
 */
#include "rest/app_notify_caches.h"

shown_accounts& notify_app_user_cache() {
    static shown_accounts cache;
    return cache;
}

std::map<int32_t, std::set<int32_t>>& notify_app_cobj_cache() {
    static std::map<int32_t, std::set<int32_t>> cache;
    return cache;
}

void record_shown_accounts(int32_t account, int32_t connection_id, const std::vector<int32_t>& accounts, bool replace) {
    // The lookup creates missing entries, so even an empty list leaves a record for the
    // connection.
    std::set<int32_t>& shown = notify_app_user_cache()[account][connection_id];
    if (replace) shown.clear();
    shown.insert(accounts.begin(), accounts.end());
}

void forget_connection_accounts(int32_t connection_id) {
    for (auto& [account, connections] : notify_app_user_cache()) connections.erase(connection_id);
}

bool notify_app_cobj_cache_allows(int32_t call, int32_t account, const str& filter) {
    const auto entry = notify_app_cobj_cache().find(account);
    // Once an account has an entry, the entry alone decides and the filter is ignored.
    if (entry == notify_app_cobj_cache().end()) return filter.empty();
    return entry->second.contains(call);
}
