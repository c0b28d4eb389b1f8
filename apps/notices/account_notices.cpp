// Notices to accounts from templates; see account_notices.h.
#include "apps/notices/account_notices.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/caller_texts.h"
#include "apps/notices/notice_services.h"
#include "apps/notices/sms_notices.h"
#include "apps/notices/template_notices.h"
#include "core/format.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "core/time_zone.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/email_services.h"
#include "system/registry.h"

namespace {

// The channels of a notice mode.
struct channels {
    bool sms;
    bool email;
};
channels channels_of(const str& mode) {
    if (mode == "false") return {false, false};
    if (mode == "email") return {false, true};
    if (mode == "sms") return {true, false};
    return {true, true};
}

// The common procedure: variables, template, subject, SMS and e-mail.  An
// empty `domain_address` mails the account; otherwise that one address.
void send_template_notice(int32_t account, int32_t domain, const char* file, variable_map& variables,
                          const str& language, channels on, const str& domain_address = str()) {
    email_header_list headers;
    str body = expand_notice(file, domain, language, variables, headers);
    if (on.sms && account > 0) send_template_sms(account, headers, str());
    if (!on.email) return;
    if (domain_address.empty()) {
        mail_notice_to_user(account, body, headers);
        return;
    }
    set_notice_headers(body, headers);
    const email_services& mail = email_hooks();
    if (mail.send_email_to_address) mail.send_email_to_address(domain, domain_address, body, headers, {});
}

// "extension", "name" and "help" of the notices about one extension.
void add_extension_variables(int32_t account, variable_map& variables) {
    variables[str("extension")] = account_name(account);
    variables[str("name")] = account_display_name(account);
    variables[str("help")] = ctrl_read_registry(setting_app_doc);
}

// The account's open WebSocket clients get the new count of missed calls,
// counted once for the first of them.
void push_missed_call_count(int32_t account) {
    const notice_services& services = notice_hooks();
    if (!services.send_websocket_text) return;
    str frame;
    for (const web_client& client : websocket_clients()) {
        if (client.account != account) continue;
        if (frame.empty()) {
            int32_t count = services.count_recent_missed_calls
                                ? services.count_recent_missed_calls(account, missed_calls_window)
                                : 0;
            frame = str("{\"action\":\"missed-calls\",\"count\":%d}", format_arg_int(count));
        }
        services.send_websocket_text(client.connection, frame);
    }
}

}  // namespace

void send_missed_call_email(int32_t account, int32_t call) {
    int32_t domain = account_domain(account);
    push_missed_call_count(account);
    str address, mode, zone, language;
    if (account_is_hunt_group(account)) {
        address = get_account_setting(account, str("email"));
        mode = str("email");
        zone = domain_timezone(domain);
        language = notice_language(domain);
    } else if (account_is_extension(account)) {
        address = get_account_setting(account, str("email_address"));
        mode = get_account_setting(account, str("email_missed"));
        zone = extension_timezone(account);
        language = account_notice_language(account);
    }
    if (mode == "false" || (address.empty() && mode == "email")) return;
    const db_table& cobjs = memory_table(table_id::cobjs);
    str from = cobjs.get(call, str("from"));
    variable_map variables;
    variables[str("from")] = describe_caller(from, domain, str());
    variables[str("to")] = describe_caller(cobjs.get(call, str("to")), domain, str());
    variables[str("dest")] = name_addr(from).uri().get_user();
    str start = cobjs.get(call, str("ss"));
    if (!start.empty()) variables[str("start")] = format_call_time(domain, start, zone, true, false);
    variables[str("user")] = str(account, 0);
    variables[str("ext")] = account_name(account);
    send_template_notice(account, domain, "email_missed.htm", variables, language, channels_of(mode));
}

void send_received_sms_email(int32_t recipient, int32_t owner, const str& from, const str& to, const str& message) {
    int32_t domain = account_domain(recipient);
    if (account_is_acd(recipient)) {
        const notice_services& services = notice_hooks();
        std::vector<int32_t> managers;
        if (services.agent_group_managers) managers = services.agent_group_managers(recipient);
        if (managers.empty())
            log_domain_message(log_category::app, 5, domain,
                               "Agent group %s has no managers for missed message notitfication",
                               format_arg_str(account_name(recipient)));
        // A group among its own managers would only send to itself again.
        for (int32_t manager : managers)
            if (!account_is_acd(manager)) send_received_sms_email(manager, recipient, from, to, message);
        return;
    }
    if (!account_is_extension(recipient)) {
        log_message(log_category::email, 4, "Cannot send SMS email to %s", format_arg_str(account_name(recipient)));
        return;
    }
    str address = get_account_setting(recipient, str("email_address"));
    str mode = get_account_setting(recipient, str("email_missed"));
    if (mode == "false" || (address.empty() && mode == "email")) return;
    variable_map variables;
    variables[str("from")] = from;
    variables[str("to")] = to;
    variables[str("message")] = message;
    str display = account_display_name(owner);
    str name = account_name(owner);
    variables[str("account")] = display.empty() ? name : str("%s (%s)", format_arg_str(display), format_arg_str(name));
    send_template_notice(recipient, domain, "email_sms.htm", variables, account_notice_language(recipient),
                         channels_of(mode));
}

void send_mailbox_full_email(int32_t account, int32_t messages) {
    str mode = get_account_setting(account, str("email_mb_full"));
    if (get_account_setting(account, str("email_address")).empty() || mode == "false") return;
    int32_t domain = account_domain(account);
    variable_map variables;
    add_extension_variables(account, variables);
    variables[str("num")] = str(messages, 0);
    send_template_notice(account, domain, "email_mb_full.htm", variables, account_notice_language(account),
                         channels_of(mode));
    log_domain_message(log_category::email, 8, domain, "Sent mailbox full email for extension %s",
                       format_arg_str(account_name(account)));
}

void send_blacklisted_call_email(int32_t account, const str& caller) {
    if (get_account_setting(account, str("email_address")).empty()) return;
    if (!(get_account_setting(account, str("email_black_call")) == "true")) return;
    int32_t domain = account_domain(account);
    variable_map variables;
    add_extension_variables(account, variables);
    variables[str("num")] = caller;
    send_template_notice(account, domain, "email_black_call.htm", variables, account_notice_language(account),
                         {true, true});
    log_domain_message(log_category::email, 8, domain,
                       "Sent call dropped due to blacklisted number email for extension %s",
                       format_arg_str(account_name(account)));
}

void send_domain_blacklisted_call_email(const str& caller, int32_t domain) {
    const db_table& domains = memory_table(table_id::domains);
    str address = domains.get(domain, str("email_cdr"));
    if (address.empty() || domains.get(domain, str("email_dom_black_call")) == "false") return;
    variable_map variables;
    variables[str("help")] = ctrl_read_registry(setting_app_doc);
    variables[str("num")] = caller;
    send_template_notice(0, domain, "email_dom_black_call.htm", variables, notice_language(domain), {false, true},
                         address);
    log_domain_message(log_category::email, 8, domain,
                       "Sent call dropped due to blacklisted number email for domain %s",
                       format_arg_str(domain_name(domain)));
}

bool send_password_reset_email(int32_t account, const str& code) {
    if (get_account_setting(account, str("email_address")).empty()) return false;
    int32_t domain = account_domain(account);
    variable_map variables;
    add_extension_variables(account, variables);
    variables[str("domain")] = domain_name(domain);
    variables[str("password")] = code;
    variables[str("minutes")] = str(ctrl_read_registry(setting_recovery_duration).to_int() / 60, 0);
    send_template_notice(account, domain, "email_pwreset.htm", variables, account_notice_language(account),
                         {true, true});
    return true;
}
