// Message waiting (see the header).
#include "apps/mailbox/message_waiting.h"

#include <algorithm>
#include <vector>

#include "accounts/account_change_services.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "accounts/registered_contacts.h"
#include "apps/extension/registration_events.h"
#include "apps/mailbox/message_store.h"
#include "apps/notices/app_push.h"
#include "apps/notices/notice_services.h"
#include "apps/notices/template_notices.h"
#include "calls/call_state_services.h"
#include "channel/ctrl_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/variable_text.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "net/webclient.h"
#include "system/process.h"
#include "system/registry.h"

namespace {

const str summary_event("message-summary");
const str summary_type("application/simple-message-summary");

// The new count: the number before the first "/" of the state text.
int32_t new_count_of(const str& indicator) { return indicator.field(0, '/').to_int(); }

// The registrations that get an event body sent to "all" of the account.
id_set chosen_registrations(int32_t account, const str& event) {
    // The subscribers are the base for every event; for events other than the message summary they
    // are the whole answer.
    id_set chosen = get_subscribed_contacts(account, event).contacts;
    if (!(event == summary_event)) return chosen;
    str everyone;
    ctrl_read_registry(setting_mwi_notify, everyone);
    // With the setting at "true", the registered phones are used only when nobody has subscribed;
    // a single subscription limits the sending to the subscribers.
    if (everyone == "true") return chosen.empty() ? get_registered_contacts(account).contacts : chosen;
    const notice_services& hooks = notice_hooks();
    if (!hooks.user_agent_wants_mwi) return chosen;
    const db_table& rows = memory_table(table_id::registrations);
    int32_t domain = account_domain(account);
    // Without that setting, registered phones whose user agent the hook accepts are added to the
    // subscribers.
    for (int32_t row : get_registered_contacts(account).contacts)
        if (hooks.user_agent_wants_mwi(domain, rows.get(row, str("user_agent")))) chosen.insert(row);
    return chosen;
}

// The first extension of the domain (in id order) whose registration
// forwarding names the account.  Found from the extension rows that name it
// (an indexed column), not by reading every account of the domain: a
// restore sets every restored account's indicator, and a walk over the
// domain for each made restoring thousands of accounts quadratic.
int32_t forwarding_extension(int32_t account) {
    str name = account_name(account);
    // An empty name would match the extension rows that forward to nobody.
    if (name.empty()) return 0;
    const db_table& users = memory_table(table_id::users);
    const str domain(account_domain(account), 0);
    int32_t first = 0;
    // "cfr" holds a name, and the same name can exist in several domains, hence the domain test on
    // each account. The selection is not ordered by account id, so the lowest is kept: candidates
    // 30 and then 12 give 12. `first` at 0 means none found yet.
    for (int32_t row : memory_table(table_id::extensions).select(str("cfr"), name))
        for (int32_t other : users.select2(str("type"), str("extensions"), str("id"), str(row, 0)))
            if (other != account && users.get(other, str("domain")) == domain && (first == 0 || other < first))
                first = other;
    return first;
}

}  // namespace

// The list of ids is ignored and only the counts are used: 3 new (1 urgent) and 5 heard (none
// urgent) give "3/5 (1/0)". The private counts are not part of the text, so a change in them alone
// notifies nobody. The recount may also delete rows whose audio has gone.
void update_mwi(int32_t account) {
    voicemail_counts counts;
    count_voicemail_messages(account, counts);
    str text("%d/%d (%d/%d)", format_arg_int(counts.new_count), format_arg_int(counts.heard),
             format_arg_int(counts.new_urgent), format_arg_int(counts.heard_urgent));
    int32_t domain = account_domain(account);
    if (text == get_account_setting(account, str("vm_indicator"))) {
        log_domain_message(log_category::app, 5, domain, "Nothing changed in the MWI state %s on user %s",
                           format_arg_str(text), format_arg_str(account_address(account)));
        return;
    }
    log_domain_message(log_category::app, 5, domain, "MWI state %s on user %s changed", format_arg_str(text),
                       format_arg_str(account_address(account)));
    // The text must be stored before anything is sent, because `message_summary_body` and
    // `notify_new_voicemail` read the state back from "vm_indicator" instead of receiving the
    // counts.
    set_account_settings(account, str("vm_indicator"), text);
}

// Built from the stored state, without a recount. "3/5 (1/0)" gives "Messages-Waiting: yes"; "0/5
// (0/0)" gives "no", since heard messages do not count as waiting. An account with no stored state
// gets no Voice-Message line.
str message_summary_body(int32_t account) {
    str indicator = get_account_setting(account, str("vm_indicator"));
    int32_t domain = account_domain(account);
    str body("Messages-Waiting: %s\r\nMessage-Account: sip:%s%s@%s\r\n",
             format_arg_str(str(new_count_of(indicator) != 0 ? "yes" : "no")),
             format_arg_str(memory_table(table_id::domains).get(domain, str("mb_prefix"))),
             format_arg_str(account_name(account)), format_arg_str(domain_name(domain)));
    if (!indicator.empty()) body += str("Voice-Message: %s\r\n", format_arg_str(indicator));
    return body;
}

// A non-zero `registration` limits the NOTIFY to that device and leaves out the forwarding phone
// and the push. The key state and the open web clients are updated in either case.
void notify_new_voicemail(int32_t account, int32_t registration) {
    str body = message_summary_body(account);
    send_mwi_notify(account, registration, summary_event, summary_type, body);
    // The forwarding phone gets the body of this account, not its own state, so Message-Account
    // names the mailbox that was recounted.
    if (registration == 0)
        if (int32_t forwarding = forwarding_extension(account))
            send_mwi_notify(forwarding, 0, summary_event, summary_type, body);
    int32_t count = new_count_of(get_account_setting(account, str("vm_indicator")));
    const account_change_services& changes = account_change_services_to_install();
    // The key is on while the new count is not 0; heard messages leave it off.
    if (changes.set_user_key_state)
        changes.set_user_key_state(
            account, memory_table(table_id::domains).get(account_domain(account), str("code_govm")), count != 0);

    const db_table& fcmregs = memory_table(table_id::fcmregs);
    std::vector<str> tokens;
    for (int32_t row : fcmregs.select(str("user"), str(account, 0))) {
        str token = fcmregs.get(row, str("token"));
        if (!token.empty()) tokens.push_back(token);
    }
    const notice_services& hooks = notice_hooks();
    str frame("{\"action\":\"new-vm\",\"count\":%d}", format_arg_int(count));
    for (const web_client& client : websocket_clients()) {
        if (client.account != account) continue;
        // An app with an open connection gets the frame below, so its token is taken off the list
        // and it is not pushed to as well. The tokens must therefore be collected before this loop
        // and pushed after it.
        std::erase(tokens, client.app_token);
        if (hooks.send_websocket_text) hooks.send_websocket_text(client.connection, frame);
    }
    // The permission concerns the push alone; the clients above have already had their frame.
    if (registration != 0 || tokens.empty() || !has_permission(account, str(permission_word::app))) return;
    str title = account_name_addr(account);
    const call_state_services& texts = call_state_hooks();
    str pattern = texts.translate_text
                      ? texts.translate_text(str("email_voicemail"), str("fcmtext"), account_notice_language(account))
                      : str();
    variable_map variables;
    // The translated text can use one variable, "0", which holds the same name as the title.
    variables[str("0")] = title;
    str text = expand_variables(pattern, variables);
    for (const str& token : tokens) push_voicemail_notification(token, text, title);
}

void send_mwi_notify(int32_t account, int32_t registration, const str& event, const str& content_type,
                     const str& body) {
    int32_t domain = account_domain(account);
    // A named registration is sent to without asking `chosen_registrations`, so neither a
    // subscription nor the notify setting is checked for it.
    if (registration != 0) {
        post_to_http_registration(domain, registration, event, content_type, body);
        if (event == summary_event)
            log_message(log_category::app, 6, "Sent MWI notification \"%s\" to user %s",
                        format_arg_str(get_account_setting(account, str("vm_indicator"))),
                        format_arg_str(account_address(account)));
        return;
    }
    for (int32_t row : chosen_registrations(account, event)) {
        post_to_http_registration(domain, row, event, content_type, body);
        if (event == summary_event)
            log_message(log_category::app, 6, "Reg %d, Sent MWI notification %s to user %s", format_arg_int(row),
                        format_arg_str(get_account_setting(account, str("vm_indicator"))),
                        format_arg_str(account_address(account)));
    }
}

void push_voicemail_notification(const str& token, const str& text, const str& title) {
    if (token.empty()) return;
    // The template has no quotes around %j, so the conversion has to supply them along with the
    // escaping; a plain %s here would break the JSON. The title is also sent as "vmfrom" for the
    // app to read.
    send_app_push(str("{\"notification\":{\"title\":%j,\"text\":%j,\"tag\":%j},\"data\":{\"message\":{"
                      "\"action\":\"voicemail\",\"vmfrom\":%j}},\"to\":%j}",
                      format_arg_str(title), format_arg_str(text), format_arg_str(str(product_name)), format_arg_str(title),
                      format_arg_str(token)),
                  "Voicemail");
}

void resend_notify(int32_t registration) {
    const db_table& rows = memory_table(table_id::registrations);
    // The registration may have gone by the time of the call; nothing is sent then.
    if (!rows.exists(registration)) return;
    // The body goes out as it was stored and is not rebuilt from the account's present state.
    post_send_notify(rows.get(registration, str("callid")), rows.get(registration, str("event")),
                     rows.get(registration, str("ct")), rows.get(registration, str("body")));
}

// Only the status is used, and only for the log: a failed request is not repeated from here.
void mailbox_web_callback(const str&, const str&, const str&, int32_t status, const str&, const http_header_list&) {
    ctrl_run_mutex.must_own("web_callback", 0);
    log_message(log_category::webclient, 8, "Mailbox: Received http code %d", format_arg_int(status));
}
