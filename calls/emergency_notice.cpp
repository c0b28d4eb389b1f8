/*
 * Collects the caller, location and time of an emergency call into one mail text and one set of
 * URL variables, sends them out, then changes the call and the caller's settings. The body and the
 * variables are filled side by side by one helper, so mail and action URLs report the same
 * location. The number to dial is worked out first but handed back only after the notices have
 * gone. Outside services are reached through a table of function pointers, and each is tested
 * before use.
 */
#include "calls/emergency_notice.h"

#include "calls/call_account_services.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "db/location_columns.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/registry.h"
#include "system/system_notice.h"

namespace {

emergency_notice_services services;

db_table& users() { return memory_table(table_id::users); }

str name_of(int32_t account) { return db_accounts().account_name ? db_accounts().account_name(account) : str(); }

// The body's location part and the location variables; nothing when the
// location has no name.
void describe_location(int32_t location, int32_t caller, str& body, std::map<str, str>& variables) {
    db_table& locations = memory_table(table_id::locations);
    // Each location variable is first set to empty text, so the keys exist for the action URLs
    // even when the early return below is taken.
    for (const char* column : location_text_columns) variables[str("location-") + column] = str();
    if (locations.get(location, str("name")).empty()) return;
    for (const char* column : location_text_columns)
        variables[str("location-") + column] = locations.get(location, str(column));
    str who = caller ? name_of(caller) : str();
    body += who.empty() ? str("Set location:\n") : str("Set location for %s:\n", format_arg_str(who));
    body += str("Caller Name: %s\n", format_arg_str(variables[str("location-name")]));
    body += str("Comment: %s\n", format_arg_str(variables[str("location-comment")]));
    // Pairs a location column with its line of text, which keeps the order of the lines in the
    // mail fixed.
    struct line {
        const char* column;
        const char* text;
    };
    const line lines[] = {{"street", "Street: %s\n"}, {"apartment", "Additional Info: %s\n"},
                          {"city", "City: %s\n"},     {"state", "State: %s\n"},
                          {"zip", "Zip code: %s\n"},  {"country", "Country: %s\n"}};
    for (const line& l : lines) {
        const str& value = variables[str("location-") + l.column];
        // Empty parts leave no line in the mail, unlike name and comment above, which are always
        // printed.
        if (!value.empty()) body += str(l.text, format_arg_str(value));
    }
    const str& latitude = variables[str("location-latitude")];
    const str& longitude = variables[str("location-longitude")];
    // Coordinates are printed only as a pair, since one half alone names no place.
    if (!latitude.empty() && !longitude.empty())
        body += str("Coordinates: %s,%s\n", format_arg_str(latitude), format_arg_str(longitude));
}

}  // namespace

emergency_notice_services& emergency_notice_services_to_install() { return services; }

// `destination` is written only when a number was found, so the caller must pass in a usable
// value. The steps after the notices do not depend on whether a mail or URL service is installed.
void send_emergency_notice(int32_t call, int32_t leg, int32_t domain, int32_t caller, int32_t index,
                           str& destination) {
    db_table& cobjs = memory_table(table_id::cobjs);
    name_addr to(cobjs.get(call, str("to")));
    name_addr from(cobjs.get(call, str("from")));
    str dialled = to.uri().get_user();
    str from_user = from.uri().get_user();

    // The caller's own list replaces the domain's as a whole; the two are not merged entry by
    // entry.
    str edest = caller ? call_account_setting(caller, "edest") : str();
    if (edest.empty()) edest = memory_table(table_id::domains).get(domain, str("edest"));
    // With "911 933", index 1 gives "933". Index 5 finds no entry and index -1 skips this step, so
    // both take "911" from the next line.
    str dest = index >= 0 ? edest.field(index, ' ') : str();
    if (dest.empty()) dest = edest.field(0, ' ');
    if (dest.empty()) dest = dialled;

    // A caller without a registered location, and a call without a known caller, report the
    // domain's default location.
    int32_t location = caller ? users().get(caller, str("location")).to_int() : 0;
    if (location == 0) location = memory_table(table_id::domains).get(domain, str("default_location")).to_int();

    // The clock gives milliseconds; the mail text and the "epoch" variable both derive from this
    // one reading in seconds, so they cannot disagree.
    uint64_t now = now_ms() / 1000;
    str local = format_local_time(static_cast<uint32_t>(now), domain_timezone(domain));
    // Relies on format_local_time putting year, month, day and time in this order, separated by
    // single blanks.
    str year = local.field(0, ' '), month = local.field(1, ' '), day = local.field(2, ' '),
        time_of_day = local.field(3, ' ');

    str subject;
    str display = memory_table(table_id::domains).get(domain, str("display"));
    if (!display.empty()) subject = str("%s: ", format_arg_str(display));
    subject += str("%s is calling %s", format_arg_str(from_user), format_arg_str(dialled));

    str body;
    if (caller)
        body = str("Account %s (%s %s) is calling the emergency number %s at %s/%s/%s %s.\n",
                   format_arg_str(name_of(caller)), format_arg_str(call_account_setting(caller, "first_name")),
                   format_arg_str(call_account_setting(caller, "display_name")), format_arg_str(dialled),
                   format_arg_str(year), format_arg_str(month), format_arg_str(day), format_arg_str(time_of_day));
    else
        body = str("Someone is calling the emergency number %s at %s/%s/%s %s.\n", format_arg_str(dialled),
                   format_arg_str(year), format_arg_str(month), format_arg_str(day), format_arg_str(time_of_day));
    std::map<str, str> variables;
    // Must run before the mails are sent, because it appends the location lines to `body`.
    describe_location(location, caller, body, variables);

    if (services.send_e911_emails) services.send_e911_emails(domain, subject, body, str());
    send_system_notice(domain, setting_email_emergency_call, subject, body, str());

    // These variables serve the action URLs only, so they can be added after the mails.
    variables[str("epoch")] = str(static_cast<unsigned long>(now), 0);
    variables[str("emergencynumber")] = dialled;
    variables[str("domain")] = call_domain_name(domain);
    variables[str("extension")] = caller ? name_of(caller) : str();
    for (const char* p : {"1", "2", "3"})
        variables[str("parm") + p] = caller ? users().get(caller, str("param") + p) : str();
    if (services.send_action_url) {
        // Two URLs may be requested with the same variables: the caller's own, passed as empty
        // text when there is no caller, and then the domain's.
        services.send_action_url(domain, caller ? users().get(caller, str("acturl_emergency")) : str(), variables);
        services.send_action_url(domain, memory_table(table_id::domains).get(domain, str("acturl_emergency")),
                                 variables);
    }

    if (!dest.empty()) {
        log_domain_message(log_category::app, 4, domain, "Calling emergency number %s from extension %s",
                           format_arg_str(dialled), format_arg_str(from_user));
        // The phone still shows what was dialled, so it needs an update only when the call really
        // goes to another number.
        if (dest != dialled && services.post_dialog_cid) {
            // The address keeps the scheme of the caller's "from" and uses "sip" when that has
            // none.
            name_addr shown = name_addr::from_uri(
                sip_uri(from.uri().get_scheme().empty() ? str("sip") : from.uri().get_scheme(), dest,
                        call_domain_name(domain), str()));
            shown.set_display_name(dest);
            services.post_dialog_cid(memory_table(table_id::legs).get(leg, str("id")), shown.to_string());
        }
        destination = dest;
    }
    // is_emergency_call compares with exactly this text, so both places must change together.
    cobjs.set(call, str("priority"), str("911"), db_write::none);

    // With both settings cleared, a return call to this extension is not held off by
    // do-not-disturb or diverted by "cfa".
    if (caller) {
        if (services.set_extension_dnd_default) services.set_extension_dnd_default(caller, str("false"));
        call_set_account_setting(caller, "cfa", str());
    }

    int32_t page = memory_table(table_id::domains).get(domain, str("epage")).to_int();
    int32_t file = memory_table(table_id::domains).get(domain, str("efile")).to_int();
    db_table& audio = memory_table(table_id::audiofiles);
    // The announcement needs a paging account of type "hoots" and an existing audio file; a
    // missing piece skips it without affecting the call.
    if (page != 0 && users().get(page, str("type")) == "hoots" && audio.exists(file) && services.start_hoot_request)
        services.start_hoot_request(page, domain, name_of(page), audio.get(file, str("name")), 0);
}

void call_start_hoot_request(int32_t paging_group, int32_t domain, const str& from_name, const str& file) {
    if (services.start_hoot_request) services.start_hoot_request(paging_group, domain, from_name, file, 0);
}
