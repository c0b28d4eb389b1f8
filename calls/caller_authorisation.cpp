/*
 * Decides how a held incoming call goes on, once its caller has been identified. The cases are
 * tried in the order loopback, trunk, account, unknown, and each path posts exactly one release
 * for the record's port. The two leading flags carry the verdict: both true lets the call pass
 * without authentication, true and false has the caller authenticated against the credentials,
 * both false refuses it. `mark_call_private` is separate and works on an existing call object.
 */
#include "calls/caller_authorisation.h"

#include <vector>

#include "calls/call_account_services.h"
#include "calls/caller_identification.h"
#include "calls/incoming_call_services.h"
#include "calls/outgoing_legs.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "db/permission_names.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "sip/packet_log.h"

namespace {

str authorised_account_name(int32_t account) {
    return db_accounts().account_name ? db_accounts().account_name(account) : str();
}

}  // namespace

// "mailbox" and "noreg" accounts may never call out, and "app" accounts may over a websocket
// connection only. Any other value of "euse", the empty one included, is allowed.
bool account_may_call_out(int32_t account, const str& connection) {
    str use = call_account_setting(account, "euse");
    if (use == "mailbox" || use == "noreg") return false;
    return use != "app" || is_websocket_connection(connection);
}

void authorise_caller(const incoming_call_record& record) {
    identified_caller who;
    identify_caller(record, who);
    // Comes after the identification because the packet is logged to the caller's domain, which is
    // not known before.
    log_sip_rx_to_domain(who.domain, record.port.to_int(),
                         ip_adr::from_bytes(record.source_address, record.source_port), record.packet);
    str realm = who.caller.uri().host_lowercase();
    std::vector<str_pair> credentials;
    if (who.loopback) {
        log_message(log_category::app, 7, "No authentication of call because call comes from loopback trunk");
        post_release_held_invites(true, true, 0, record.port, str(), realm, credentials);
        return;
    }
    if (who.trunk != 0) {
        log_domain_message(log_category::app, 7, who.domain, "No authentication of call because call comes from trunk");
        // The trunk's credentials are passed along although the flags skip authentication.
        trunk_credentials(who.trunk, credentials);
        post_release_held_invites(true, true, who.domain, record.port, str(), realm, credentials);
        return;
    }
    if (who.account != 0) {
        // Checked before any credentials are fetched, so a refused call is released with an empty
        // list, no domain and no realm.
        if (!account_may_call_out(who.account, record.connection)) {
            log_domain_message(log_category::app, 5, who.domain, "User %s is not allowed to place an outbound call",
                               format_arg_str(authorised_account_name(who.account)));
            post_release_held_invites(false, false, 0, record.port, str(), str(), credentials);
            return;
        }
        if (incoming_calls().account_credentials)
            incoming_calls().account_credentials(who.account, who.caller.uri().get_user(), credentials);
        // The account's "auth_adr" setting goes along only on this path; the others pass the empty
        // text in its place.
        post_release_held_invites(true, false, who.domain, record.port, call_account_setting(who.account, "auth_adr"),
                                  realm, credentials);
        return;
    }
    // A caller nobody here knows is challenged as a known one is, with a
    // password no answer matches: its digest answer fails as a wrong
    // password does, so that the answers tell a scanner nothing about
    // which user names exist.
    log_message(log_category::general, 5,
                "Received incoming call without trunk information and user has not been found");
    // User name and realm both come from the address the phone itself gave, so the challenge
    // matches what it will answer with. The password is drawn anew for each call.
    const sip_uri phone = extension_caller_address(record).uri();
    credentials.push_back(str_pair{phone.get_user(), random_hex(32)});
    post_release_held_invites(true, false, who.domain, record.port, str(), phone.host_lowercase(), credentials);
}

void mark_call_private(int32_t call, int32_t account) {
    const incoming_call_services& services = incoming_calls();
    // Without the permission service no call is marked, the same as for an account that lacks the
    // permission.
    if (!services.has_permission || !services.has_permission(account, str(permission_word::privacy))) return;
    db_table& cobjs = memory_table(table_id::cobjs);
    // A call that is already private is left as it is, which avoids a second log line and write.
    if (cobjs.get(call, str("nolog")) == "true") return;
    log_domain_message(log_category::app, 5, cobjs.get(call, str("domain")).to_int(), "Mark call %s as private",
                       format_arg_str(cobjs.get(call, str("id"))));
    cobjs.set(call, str("nolog"), str("true"), db_write::silent);
}
