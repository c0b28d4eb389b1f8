// What a paging group tells the outside world about its pages: the start
// notification (the page e-mail when the group wants it at the start, and
// the action URL, whose answer is logged) and the page e-mail with the
// call's history so far, both filled from one variable map.
#include <vector>

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/caller_texts.h"
#include "apps/call_history.h"
#include "apps/paging/hoot_cobj.h"
#include "calls/call_state_services.h"
#include "calls/number_variables.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "core/variable_text.h"
#include "db/location_columns.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/email_services.h"
#include "trunks/header_variables.h"

namespace {

str user_of(const str& address) { return name_addr(address).uri().get_user(); }

// The answer to a page's action URL; the context is the group's account.
void hoot_action_url_done(const str& context, const str&, const str&, int32_t status, const str&,
                          const http_header_list&) {
    // The context is the group's account number as text, as notify_start passed it.
    int32_t group = context.to_int();
    log_domain_message(log_category::app, 8, account_domain(group), "hoot: ActionURL code %d for %s",
                       format_arg_int(status), format_arg_str(account_name(group)));
}

}  // namespace

// Fills the variables that the action URL and the e-mail share; callers add or replace their own
// afterwards. A `leg` of 0, as for a stored page, gives caller 0.
void page_variables(int32_t leg, int32_t call, int32_t domain, int32_t group, variable_map& map) {
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& users = memory_table(table_id::users);
    str from = cobjs.get(call, str("from"));
    map[str("cnam")] = name_addr(from).display_name();
    map[str("from")] = user_of(from);
    map[str("to")] = user_of(cobjs.get(call, str("to")));
    map[str("account")] = account_name(group);
    map[str("name")] = account_name_addr(group);
    map[str("epoch")] = str(static_cast<int64_t>(now_ms() / 1000));
    // The group's free parameters get a prefix, so "param1" becomes "user-param1".
    for (const char* p : {"param1", "param2", "param3"})
        map[str("user-%s", format_arg_cstr(p))] = users.get(group, str(p));
    int32_t caller = leg != 0 ? memory_table(table_id::legs).get(leg, str("ext")).to_int() : 0;
    int32_t location = account_location(domain, caller);
    map[str("location")] = str(location != 0 ? "true" : "false");
    // The location names are set even when there is no location, with empty values, so a template
    // or URL finds each of them.
    for (const char* c : location_text_columns)
        map[str("location-%s", format_arg_cstr(c))] =
            location != 0 ? memory_table(table_id::locations).get(location, str(c)) : str();
}

// The e-mail and the action URL are independent: the e-mail goes out first and does not need URL
// settings. State "tt" sends it at the start whatever the "emailstart" setting says.
void hoot_cobj::notify_start() {
    if (get_account_setting(user, str("emailstart")) == "start" || state == "tt") send_page_email(false);
    str parameters = group_column("acturl_settings");
    const auto request = action_url_services_to_install().action_url_request;
    // Without settings or without an installed request service there is no URL to call, and the
    // variables are not built.
    if (parameters.empty() || !request) return;
    variable_map map;
    page_variables(leg, call, domain(), user, map);
    map[str("state")] = state;
    map[str("file")] = file;
    map[str("message")] = message;
    // The answer may come after this handle is gone, so the context carries the group's number and
    // no pointer to the handle.
    request(domain(), parameters, map, hoot_action_url_done, str(user, 0));
}

// With `ended` false this is the start e-mail, with true the closing one that also tells the
// duration. Nothing is sent when the group has no address or when the template or sending service
// is not installed.
void hoot_cobj::send_page_email(bool ended) {
    const email_services& mail = email_hooks();
    if (get_account_setting(user, str("email")).empty() || !mail.expand_template_file || !mail.send_email_to_user)
        return;
    variable_map map;
    int32_t d = domain();
    page_variables(leg, call, d, user, map);
    db_table& cobjs = memory_table(table_id::cobjs);
    // Replaces the bare user parts set by page_variables with the fuller caller descriptions, so
    // it must come after that call.
    map[str("from")] = describe_caller(cobjs.get(call, str("from")), d, str());
    map[str("to")] = describe_caller(cobjs.get(call, str("to")), d, str());
    // "ss" is the start in epoch seconds. While it is empty, the variables for start, duration,
    // begin and end are all left out.
    str started = cobjs.get(call, str("ss"));
    if (!started.empty()) {
        str local = format_local_time(static_cast<uint32_t>(started.to_int()), domain_timezone(d));
        map[str("start")] = local.substr(0, local.length() - 1).trim_set(str(" \t\r\n"));
        if (ended) {
            // Both times are in seconds: a start of 1700000000 and a clock of 1700000075 give 75.
            int64_t seconds = static_cast<int64_t>(now_ms() / 1000) - started.to_int();
            map[str("duration")] = format_duration(str(seconds));
        }
        map[str("end")] = str(ended ? "true" : "false");
        map[str("begin")] = str(ended ? "false" : "true");
    }
    // The language must be set before the history is built, because call_history_html takes it
    // from the map.
    if (call_state_hooks().domain_language) map[str("lang")] = call_state_hooks().domain_language(d);
    if (mail.email_source_variables) mail.email_source_variables(d, map);
    map[str("narrow")] = str("true");
    map[str("history")] = call_history_html(call, map[str("lang")], true);
    email_header_list headers;
    // The expansion comes before the headers below, as the subject is taken from the title of the
    // expanded body.
    str body = mail.expand_template_file(str("email_page.htm"), d, map, headers);
    std::vector<email_attachment> attachments;
    // The file is read whole into memory and goes out under a fixed name, whatever its path. A
    // page without a file is mailed without an attachment.
    if (!file.empty() && get_account_setting(user, str("attach")) == "true")
        attachments.push_back({read_file(file, false), str("page.wav"), str("audio/wav")});
    email_set_header(str("Content-Type"), str("text/html"), headers, true);
    email_set_header(str("Subject"), html_title(body), headers, false);
    mail.send_email_to_user(user, body, headers, attachments);
}
