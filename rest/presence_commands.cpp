// The presence commands of WebSocket clients (see the header).
#include "rest/presence_commands.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/permission_checks.h"
#include "accounts/watch_permissions.h"
#include "apps/acd/acd_queue_state.h"
#include "apps/domain/domain_state.h"
#include "core/json.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "presence/browser_events.h"
#include "presence/user_state.h"
#include "rest/rest_access.h"
#include "web/http_request.h"

namespace {

std::vector<int32_t> extensions_named(int32_t domain, const json_value& names) {
    std::vector<int32_t> accounts;
    for (const json_value& name : names.items()) {
        if (name.type() != json_type::string) continue;
        int32_t account = find_account(domain, name.string_ref());
        if (account != 0 && account_is_extension(account)) accounts.push_back(account);
    }
    return accounts;
}

void blf_command(http_request& c, const json_value& message) {
    for (const char* member : {"sub", "add"}) {
        if (!message.has_array(str(member))) continue;
        update_blf_subscriptions(c.connection_id, c.domain_id, c.user_id,
                                 extensions_named(c.domain_id, message.get_array(str(member))), str(member) == "add");
    }
}

// An extension's calls for a user with "viewcalls" on it; an agent group's
// queue changes ("user-change" {"acds"}) for whoever may manage the group.
void user_calls_command(http_request& c, const json_value& message) {
    int32_t account = find_account(c.domain_id, message.get_string(str("user")));
    if (account == 0) return;
    if (account_is_acd(account)) {
        if (rest_is_user(c, account)) acd_change_subscribe(account, c.connection_id, message.get_bool(str("subscribe")));
        return;
    }
    if (!account_is_extension(account)) return;
    if (!has_permission_on(c.user_id, account, str(permission_word::viewcalls))) return;
    watch_account_calls(c.domain_id, account, c.connection_id, message.get_bool(str("subscribe")));
}

void orbit_calls_command(http_request& c, const json_value& message) {
    if (!rest_is_user(c, c.user_id)) return;
    bool on = message.get_bool(str("subscribe"));
    for (int32_t orbit : select_enabled_accounts2(str("domain"), str(c.domain_id, 0), str("type"), str("orbits")))
        if (has_blf_permission(orbit, c.user_id)) watch_account_calls(c.domain_id, orbit, c.connection_id, on);
}

}  // namespace

void presence_command(http_request& c, const str& action, const json_value& message) {
    if (action == "get-users") {
        c.send_websocket_frame(1, extension_information_document(c.user_id));
    } else if (action == "blf") {
        blf_command(c, message);
    } else if (action == "own-calls") {
        if (rest_is_user(c, c.user_id))
            watch_account_calls(c.domain_id, c.user_id, c.connection_id, message.get_bool(str("subscribe")));
    } else if (action == "user-calls") {
        user_calls_command(c, message);
    } else if (action == "orbit-calls") {
        orbit_calls_command(c, message);
    } else if (action == "domain-calls") {
        if (!rest_is_domain_admin(c, c.domain_id) && !has_permission(c.user_id, str(permission_word::viewcalls)))
            return;
        watch_domain_calls(c.domain_id, c.connection_id, message.get_bool(str("subscribe")));
        schedule_call_state(c.domain_id);
    } else if (action == "system-calls") {
        bool on = message.get_bool(str("subscribe"));
        watch_system_calls(c.connection_id, on);
        if (on) send_system_call_state();
    }
}
