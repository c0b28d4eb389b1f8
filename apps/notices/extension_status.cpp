// The extension status notice; see extension_status.h.
#include "apps/notices/extension_status.h"

#include <vector>

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/registered_contacts.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/mailbox/message_store.h"
#include "apps/notices/notice_services.h"
#include "apps/notices/sms_notices.h"
#include "apps/notices/template_notices.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/html_escape.h"
#include "core/setting_list.h"
#include "core/variable_text.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "net/webclient.h"
#include "system/registry.h"
#include "system/target_settings.h"

namespace {

// The members of the JSON after "domain", in order.
const char* const status_members[] = {"dnd",         "cfr",         "cfa",           "cfd",
                                      "cfb",         "cfn",         "mb_timeout",    "cfn_timeout",
                                      "call_redial", "call_return", "registrations", "messages"};

// One reading of the extension's state that serves both the e-mail template and the JSON, so the
// two cannot disagree within one report.
struct status {
    variable_map variables;
    str json_registrations;  // the objects joined by "," CR LF
};

status read_status(int32_t account) {
    status s;
    variable_map& v = s.variables;
    auto setting = [account](const char* name) { return get_account_setting(account, str(name)); };
    v[str("name")] = account_name(account);
    const notice_services& services = notice_hooks();
    // A missing service counts as not logged in, so the template still gets a definite "false".
    bool agent = services.is_agent_of_any_acd && services.is_agent_of_any_acd(account);
    v[str("login")] = str(agent ? "true" : "false");
    for (const char* name : {"dnd", "cfr", "cfa", "cfd", "cfb", "cfn", "block_cid", "call_redial", "call_return"})
        v[str(name)] = setting(name);
    // Empty means that the mailbox is switched off, which keeps it apart from a timeout of 0
    // seconds.
    v[str("mb_timeout")] = mailbox_enabled(account) ? str(mailbox_timeout_seconds(account), 0) : str();
    v[str("cfn_timeout")] = str(no_answer_timeout_seconds(account), 0);
    voicemail_counts counts;
    count_voicemail_messages(account, counts);
    // New messages stand before heard ones: "2/5" is two new and five heard.
    v[str("messages")] = str("%d/%d", format_arg_int(counts.new_count), format_arg_int(counts.heard));
    v[str("user")] = str(account, 0);
    registered_contacts contacts = get_registered_contacts(account);
    v[str("registrations")] = str(static_cast<int32_t>(contacts.contacts.size()), 0);
    const db_table& regs = memory_table(table_id::registrations);
    uint64_t now = clock_ns();
    str rows;
    for (int32_t row : contacts.contacts) {
        str date = regs.get(row, str("date"));
        int64_t remaining = 0;
        if (!date.empty()) {
            // "date" holds the expiry as hexadecimal nanoseconds on the scale of clock_ns. The
            // difference is taken signed, so an expired binding comes out negative and is skipped
            // instead of wrapping to a huge remainder.
            int64_t ns = static_cast<int64_t>(hex_to_u64(date)) - static_cast<int64_t>(now);
            if (ns <= 0) continue;
            // Adding half a second rounds to the nearest second: 1500000000 ns left show as 2,
            // 400000000 ns as 0. A binding without a date is not skipped and shows 0 too.
            remaining = (ns + 500000000) / 1000000000;
        }
        // Rows with an "event" are left out of both lists.
        if (!regs.get(row, str("event")).empty()) continue;
        str adr = regs.get(row, str("adr")), agent = regs.get(row, str("user_agent"));
        // The device supplies its User-Agent itself, so the texts are escaped before they enter
        // the HTML table.
        str html("<tr><td>%s</td><td>%s</td><td>%d</td></tr>\r\n", format_arg_str(html_escape_text(adr)),
                 format_arg_str(html_escape_text(agent)), format_arg_int(static_cast<int32_t>(remaining)));
        rows.append(html.c_str(), html.length());
        // The values are HTML-escaped here as well, and %j then adds the JSON quoting on top. A
        // reader of the JSON gets the HTML form of characters such as "<".
        str object("{ \"contact\": %j, \"address\": %j, \"ua\": %j }",
                   format_arg_str(html_escape_text(regs.get(row, str("contact")))),
                   format_arg_str(html_escape_text(adr)), format_arg_str(html_escape_text(agent)));
        if (!s.json_registrations.empty()) s.json_registrations.append(",\r\n", 3);
        s.json_registrations.append(object.c_str(), object.length());
    }
    // This is the HTML form of the table. The JSON takes its "regtable" from json_registrations
    // instead.
    v[str("regtable")] = rows;
    return s;
}

str status_json(int32_t account, const status& s) {
    // Looks up with find because the map is const and must not grow. A name that was never set
    // reads as an empty string, so the member still appears in the JSON.
    auto value = [&s](const char* name) {
        auto it = s.variables.find(str(name));
        return it == s.variables.end() ? str() : it->second;
    };
    str out("{\r\n\"action\": %j,\r\n\"user\": %j,\r\n\"domain\": %j,\r\n", format_arg_str(str("extension-status")),
            format_arg_str(account_name(account)), format_arg_str(domain_name(account_domain(account))));
    for (const char* name : status_members) {
        // Every value goes out as a JSON string, the counts and timeouts too: two registrations
        // read "2" in quotes.
        str line("\"%s\": %j,\r\n", format_arg_str(str(name)), format_arg_str(value(name)));
        out.append(line.c_str(), line.length());
    }
    // The registrations are inserted with %s since they are JSON already; %j would turn the list
    // into one quoted string. The earlier lines all end in a comma, so this tail has to follow to
    // close the object.
    str tail("\"user\": %j,\r\n\"lang\": %j,\r\n\"regtable\": [ %s ]\r\n}\r\n", format_arg_str(str(account, 0)),
             format_arg_str(account_notice_language(account)), format_arg_str(s.json_registrations));
    out.append(tail.c_str(), tail.length());
    return out;
}

void ignore_extension_status_response(const str&, const str&, const str&, int32_t, const str&,
                                      const http_header_list&) {}

}  // namespace

str extension_status_json(int32_t account) { return status_json(account, read_status(account)); }

// Posts the user state first, whatever the modes say, then decides which of SMS, e-mail and JSON
// are wanted and reads the extension's state once for all of them.
void send_extension_status(int32_t account, bool email, bool force) {
    int32_t domain = account_domain(account);
    const notice_services& services = notice_hooks();
    if (services.post_user_state) services.post_user_state(account, domain);
    str mode = get_account_setting(account, str("email_status"));
    // An unset mode counts as wanting SMS. `force` lifts the mode "false" for the e-mail alone:
    // with it, a forced report is mailed but still sends no SMS.
    bool sms_wanted = !(mode == "false") && !(mode == "email");
    bool email_wanted =
        email && !get_account_setting(account, str("email_address")).empty() && !(mode == "false" && !force);
    str url;
    ctrl_read_registry(setting_extension_status_url, url);
    // Leaves before the voicemail and the registrations are counted, so a change that nobody wants
    // to hear of stays cheap.
    if (url.empty() && !email_wanted && !sms_wanted) return;
    status s = read_status(account);
    if (email_wanted || sms_wanted) {
        // The expansion works on a copy, so the variables in `s` stay as they were read for the
        // JSON below.
        variable_map variables = s.variables;
        email_header_list headers;
        str body = expand_notice("email_extstatus.htm", domain, account_notice_language(account), variables, headers);
        // SMS goes first because it takes the "sms" blocks it has handled out of the headers that
        // the mail then uses.
        if (sms_wanted) send_template_sms(account, headers, str());
        if (email_wanted) mail_notice_to_user(account, body, headers);
    }
    if (url.empty()) return;
    str scheme, host, path;
    split_url(url, scheme, host, path);
    // The POST goes out even when neither e-mail nor SMS was wanted; a filled URL is reason
    // enough.
    webclient::send(domain, str(), scheme, host, path, str("POST"), status_json(account, s),
                    http_header_list(str("Content-Type"), str("application/json")), ignore_extension_status_response,
                    3, is_guarded_host(host));
}
