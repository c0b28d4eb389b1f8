// The domain-state document of "get-users" (see the header).
#include "apps/domain/domain_state.h"

#include <set>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/extension_states.h"
#include "accounts/watch_permissions.h"
#include "apps/notices/notice_services.h"
#include "core/format.h"
#include "db/schema.h"

namespace {

// Account names are unique within a domain, so an account of the domain
// that a client is logged in as is the same as a name logged in there.
std::set<int32_t> logged_in_accounts(int32_t domain) {
    std::set<int32_t> accounts;
    for (const web_client& client : websocket_clients())
        if (client.account != 0 && account_domain(client.account) == domain) accounts.insert(client.account);
    return accounts;
}

str account_entry(int32_t account, bool online) {
    str entry("{\"account\":%j,\"type\":%j,\"name\":%j,\"chatstatus\":%j", format_arg_str(account_name(account)),
              format_arg_str(memory_table(table_id::users).get(account, str("type"))),
              format_arg_str(account_display_name(account)), format_arg_str(str(online ? "online" : "offline")));
    if (account_is_extension(account))
        entry += str(",\"tag\":%j", format_arg_str(get_account_setting(account, str("tagline"))));
    entry += extension_state_list(account, true);
    entry += "}";
    return entry;
}

}  // namespace

str extension_information_document(int32_t requester) {
    const int32_t domain = account_domain(requester);
    const std::set<int32_t> online = logged_in_accounts(domain);
    str document("{ \"action\": \"domain-state\",\r\n\"accounts\": [");
    int written = 0;
    for (int32_t account : select_enabled_accounts(str("domain"), str(domain, 0))) {
        if (written == domain_state_account_limit) break;
        if (!has_blf_permission(account, requester)) continue;
        if (written++ > 0) document += ",\r\n";
        document += account_entry(account, online.count(account) > 0);
    }
    document += "]}";
    return document;
}
