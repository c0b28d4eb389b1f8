// The live devices of an account.
#include "accounts/registered_contacts.h"

#include <set>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_registrations.h"
#include "accounts/account_settings.h"
#include "accounts/registration_rows.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

db_table& registrations() { return memory_table(table_id::registrations); }
db_table& push_registrations() { return memory_table(table_id::fcmregs); }

// A browser or app client: its contact URI carries wrtc=true.  The contact
// is the last entry of the row's route-and-contact text.
bool is_browser_client(int32_t row) {
    str contact = registrations().get(row, str("contact"));
    int comma = contact.find_last(str(","));
    // For "<sip:proxy>,<sip:12@host;wrtc=true>" the text after the last comma is parsed; without a
    // comma the whole text is the contact.
    name_addr address(comma >= 0 ? contact.mid(comma + 1) : contact);
    return address.uri().get_parameter(str("wrtc")) == "true";
}

// An empty Call-ID is refused before the lookup, so it cannot match a row whose token is empty.
bool has_push_token(const str& call_id) {
    return !call_id.empty() && push_registrations().find(str("token"), call_id) != 0;
}

// The current rows of the column's value and the event.
id_set current_rows(const char* column, const str& value, const str& event, uint64_t now) {
    // The ids are collected before the loop because registration_is_current may delete an expired
    // row while they are being walked.
    id_set rows = registrations().select2(str(column), value, str("event"), event);
    id_set out;
    for (int row : rows)
        if (registration_is_current(row, now)) out.insert(row);
    return out;
}

// The current registrations named by the regidx rows of the user and event.
void add_indexed(id_set& out, const str& user, const str& event, uint64_t now) {
    db_table& index = memory_table(table_id::regidx);
    for (int entry : index.select2(str("user"), user, str("event"), event)) {
        int32_t row = index.get(entry, str("reg")).to_int();
        // An index entry can outlast its registration, so the row's existence is tested before its
        // expiry. Inserting into a set keeps a row found by both routes from appearing twice.
        if (registrations().exists(row) && registration_is_current(row, now)) out.insert(row);
    }
}

}  // namespace

// Two passes split the bindings by client type. If registration_account gives 15 for account 12,
// the desk phones come from 15 and the browser clients from 12. The empty event selects REGISTER
// bindings rather than subscriptions.
registered_contacts get_registered_contacts(int32_t account) {
    registered_contacts out;
    uint64_t now = clock_ns();
    int32_t owner = registration_account(account);
    std::set<str> connected;
    for (int row : current_rows("tuser", str(owner, 0), str(), now))
        if (!is_browser_client(row)) out.contacts.insert(row);
    for (int row : current_rows("tuser", str(account, 0), str(), now)) {
        if (!is_browser_client(row)) continue;
        out.contacts.insert(row);
        str call_id = registrations().get(row, str("callid"));
        // Each connected client's Call-ID is remembered, with or without a push token, for the
        // comparison further down.
        connected.insert(call_id);
        if (has_push_token(call_id)) out.webrtc_push.insert(row);
    }
    if (account_is_extension(account) && get_account_setting(account, str("euse")) == "teams")
        out.teams_accounts.insert(account);
    db_table& push = push_registrations();
    for (int token_row : push.select(str("user"), str(account, 0))) {
        str token = push.get(token_row, str("token"));
        // A token equal to the Call-ID of a connected client belongs to an app already listed in
        // contacts; pushing to it too would reach it twice. This needs the browser pass to have
        // run first.
        if (connected.count(token)) {
            log_domain_message(log_category::app, 8, account_domain(account), "Skipping token %s for %s",
                               format_arg_str(token), format_arg_str(account_name(account)));
            continue;
        }
        out.push_tokens.insert(token_row);
    }
    return out;
}

registered_contacts get_subscribed_contacts(int32_t account, const str& event) {
    registered_contacts out;
    uint64_t now = clock_ns();
    // "fuser" holds the sending account and "tuser" the one targeted, so this choice decides whose
    // subscriptions are returned.
    const char* column = event == "message-summary" ? "fuser" : "tuser";
    for (int row : current_rows(column, str(account, 0), event, now)) {
        out.contacts.insert(row);
        // Push marks apply to REGISTER bindings, which is what an empty event asks for; other
        // events fill contacts alone.
        if (event.empty() && is_browser_client(row) && has_push_token(registrations().get(row, str("callid"))))
            out.webrtc_push.insert(row);
    }
    add_indexed(out.contacts, str(account, 0), event, now);
    return out;
}

id_set subscriptions_for_target(int32_t domain, const str& target, const str& event) {
    uint64_t now = clock_ns();
    id_set out;
    id_set rows = registrations().select3(str("domain"), str(domain, 0), str("tuser"), target, str("event"), event);
    for (int row : rows)
        if (registration_is_current(row, now)) out.insert(row);
    // Adds the rows that reach the target through an index entry rather than through their own
    // "tuser" column.
    add_indexed(out, target, event, now);
    return out;
}

void delete_account_registrations(int32_t account) { delete_registrations_where(str("tuser"), str(account, 0)); }
