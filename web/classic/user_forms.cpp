// The user's own forms (see the header).
#include "web/classic/user_forms.h"

#include "accounts/account_change_services.h"
#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/instant_messages.h"
#include "accounts/number_form.h"
#include "accounts/registered_contacts.h"
#include "apps/extension/registration_events.h"
#include "apps/mailbox/message_store.h"
#include "apps/mailbox/message_waiting.h"
#include "apps/notices/credential_notices.h"
#include "billing/domain_cdr_report.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/number_pattern.h"
#include "core/random.h"
#include "core/split_join.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "web/classic/account_forms.h"
#include "web/classic/call_clearing.h"
#include "web/classic/form_permissions.h"
#include "web/http/own_origins.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// Reads the account from the session, not from the request parameters, so a form cannot name
// another account to act for. The callers treat 0 as no user.
int32_t session_user(http_request& c) { return form_value(c.get_session().properties, "id").to_int(); }

// The session user when it belongs to the connection's domain; else 0.
int32_t user_of_domain(http_request& c) {
    // The session's account and the connection's domain are separate values and may differ: a user
    // of domain 3 on a connection for domain 5 yields 0, and the calling form then does nothing.
    const int32_t user = session_user(c);
    return user != 0 && memory_table(table_id::users).get(user, str("domain")).to_int() == c.domain_id ? user : 0;
}

// The first pattern that the account's name matches selects it.
bool selected_by(const std::list<str>& patterns, const str& name) {
    // An empty pattern list selects nobody.
    for (const str& pattern : patterns)
        if (match_number_pattern(name, pattern)) return true;
    return false;
}

}  // namespace

void send_instant_messages(http_request& c) { send_instant_messages_as(c, c.params, c.user_id); }

// Goes through the enabled extensions of the connection's domain, sends the text to those whose
// name matches a word of "im_dest" and adds up what send_instant_message returns. An account that
// matches several patterns still gets one message.
void send_instant_messages_as(http_request& c, const std::map<str, str>& params, int32_t sender) {
    const std::list<str> patterns = split_words(form_value(params, "im_dest"), ' ');
    const str text = form_value(params, "im_msg");
    int32_t delivered = 0;
    if (!patterns.empty()) {
        for (int32_t account :
             select_enabled_accounts2(str("domain"), str(c.domain_id, 0), str("type"), str("extensions"))) {
            if (account == sender || !selected_by(patterns, account_name(account))) continue;
            // Each recipient's message gets an identifier of its own, "IM" and eight random
            // characters.
            delivered += send_instant_message(sender, account, text, str("text/plain"), str("IM") + random_alnum(8));
        }
    }
    // Written also when nothing was sent, so that the page shows 0 and not the count of an earlier
    // form.
    if (c.has_session()) c.get_session().properties[str("im_delivered")] = str(delivered, 0);
}

void start_activesync(http_request& c) { start_account_activesync(c.domain_id, session_user(c), "post_file"); }

// Reads the account's settings and passes them to the installed start function. Without an account
// or an installed function it returns before the lock is checked or a setting is read.
void start_account_activesync(int32_t domain, int32_t account, const char* holder) {
    auto start = account_form_services_to_install().activesync_start;
    if (account == 0 || !start) return;
    ctrl_run_mutex.must_own(holder, 1);
    auto setting = [&](const char* name) { return get_account_setting(account, str(name)); };
    str interval = setting("actsync_timer");
    // An interval that is no whole number, such as "5m", is passed on as "0".
    if (!interval.is_integer()) interval = str("0");
    // The two switches have opposite defaults: the certificate switch is on unless the setting is
    // "false", the calendar switch is off unless it is "true".
    start(domain, account, setting("actsync_username"), setting("actsync_password"), setting("actsync_address"),
          !(setting("actsync_cert") == "false"), setting("actsync_calendar") == "true", setting("actsync_room"),
          interval);
}

void set_emergency_location(http_request& c) { set_account_location(c, c.params, session_user(c), c.domain_id); }

// Stores the location with the account, tells the installed listener and then updates the session,
// so the listener runs when the new value is already in the table.
void set_account_location(http_request& c, const std::map<str, str>& params, int32_t account,
                          int32_t log_domain) {
    if (account == 0) {
        log_domain_message(log_category::webserver, 3, log_domain, "locations: A user id must be set in the session");
        return;
    }
    const str location = form_value(params, "location");
    // A missing or non-numeric location changes nothing, so this form cannot clear a location that
    // was set before.
    if (location.to_int() == 0) return;
    memory_table(table_id::users).set(account, str("location"), location, db_write::notify);
    if (auto change = account_form_services_to_install().js_location_change) change(c.domain_id, str("assign"), account);
    // The session property is the page's copy of the value; without this line the page would go on
    // showing the previous location.
    if (c.has_session()) c.get_session().properties[str("location")] = location;
}

// Accepts a group only when it is one of the words in the user's setting "showacd": with "600
// 601", the parameter "601" is accepted and "602" is ignored.
void choose_agent_group(http_request& c) {
    const int32_t user = session_user(c);
    if (user == 0 || !account_is_extension(user)) return;
    const str name = form_value(c.params, "sq");
    if (!words_contain(get_account_setting(user, str("showacd")), name, ' ')) return;
    // The name is looked up in the user's own domain, and the session keeps the group's account
    // id, not its name. An unknown name leaves the previous choice in place.
    if (const int32_t group = find_account(account_domain(user), name); group != 0)
        c.get_session().properties[str("queue")] = str(group, 0);
}

void delete_own_message(http_request& c) {
    const int32_t user = session_user(c);
    const int32_t message = form_value(c.params, "msgdel").to_int();
    // The id comes from the request, so the row must exist and belong to the session's user before
    // it is deleted.
    db_table& messages = memory_table(table_id::messages);
    if (user == 0 || message <= 0 || !messages.exists(message) || messages.get(message, str("user")).to_int() != user)
        return;
    delete_voicemail_message(message);
    // Follows the deletion so that the waiting indication is worked out without the deleted
    // message.
    update_mwi(user);
}

void clear_own_registrations(http_request& c) {
    if (const int32_t user = user_of_domain(c); user != 0) delete_account_registrations(user);
}

void send_own_welcome_email(http_request& c) {
    if (const int32_t user = user_of_domain(c); user != 0) send_welcome_email(user, request_origin(c));
}

// Sends a check-sync to one registration, after confirming that its "tuser" is the session's user.
// The installed function chooses the event from the phone's user agent, and an empty event means
// that nothing is posted.
void check_sync_own_phone(http_request& c) {
    const int32_t user = user_of_domain(c);
    const int32_t registration = form_value(c.params, "checksync").to_int();
    db_table& regs = memory_table(table_id::registrations);
    if (user == 0 || registration <= 0 || !regs.exists(registration) ||
        regs.get(registration, str("tuser")).to_int() != user)
        return;
    auto check_sync = account_change_services_to_install().js_check_sync;
    if (!check_sync) return;
    const str event = check_sync(regs.get(registration, str("user_agent")), false);
    if (!event.empty()) post_to_http_registration(c.domain_id, registration, event, str(), str());
}

void send_domain_cdr_report(http_request& c) {
    // Domain 0 has no report of its own, and the administrator check is made here, before the
    // addresses are read.
    if (c.domain_id == 0 || !is_domain_admin_request(c)) return;
    db_table& domains = memory_table(table_id::domains);
    const str recipients = domains.get(c.domain_id, str("email_cdr"));
    if (!recipients.empty())
        send_cdr_report_email(c.domain_id, recipients, 1, domains.get(c.domain_id, str("cdr_as_att")), 0);
}

void delete_call_from_list(http_request& c) {
    const int32_t call = form_value(c.params, "delete_call").to_int();
    db_table& cobjs = memory_table(table_id::cobjs);
    if (call <= 0 || !cobjs.exists(call)) return;
    // The rights depend on the domain of the call, not on that of the connection, so an
    // administrator can clear a call of another domain that the session administers.
    const int32_t domain = cobjs.get(call, str("domain")).to_int();
    const bool admin = c.get_session().is_admin_of(domain);
    // Someone who is no administrator needs a leg in the call; clear_call is told which of the two
    // cases applies.
    if (!admin && !user_has_leg_in_call(call, c.user_id, c.domain_id)) return;
    const std::map<str, str>& properties = c.get_session().properties;
    // Logged before the clearing, so the request is on record whatever becomes of the call.
    log_domain_message(log_category::webserver, 5, c.domain_id, "Request to delete call from %s (%s)",
                       format_arg_str(form_value(properties, "login_name")),
                       format_arg_str(form_value(properties, "ip")));
    clear_call(call, admin);
}

// Adds one row per number for an account of the connection's domain. The owner comes from the
// form, hence the comparison of its domain before anything is written.
void add_outbound_numbers(http_request& c) {
    const int32_t owner = form_value(c.params, "user").to_int();
    if (owner <= 0 || memory_table(table_id::users).get(owner, str("domain")).to_int() != c.domain_id) return;
    disk_table& outbounds = disk_table_of(table_id::outbounds);
    for (const str& entered : split_words(form_value(c.params, "number"), ' ')) {
        // Normalizing comes before the lookup, so two spellings with the same global form count as
        // one number.
        const str number = normalize_number(c.domain_id, entered);
        if (outbounds.select2(str("number"), number, str("user"), str(owner, 0)).size() != 0) {
            log_domain_message(log_category::webserver, 6, c.domain_id,
                               "The number %s already exists under outbound table for %s", format_arg_str(number),
                               format_arg_str(account_name_addr(owner)));
            // Skips this number only; the remaining words of the field are still added.
            continue;
        }
        const int32_t row = outbounds.new_row(false);
        outbounds.set(row, str("number"), number, false);
        outbounds.set(row, str("user"), str(owner, 0), true);
    }
}
