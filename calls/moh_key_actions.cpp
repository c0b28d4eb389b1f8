// Key actions of music-on-hold sources (see the header).
#include "calls/moh_key_actions.h"

#include "calls/call_account_services.h"
#include "calls/call_event_services.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/variable_text.h"
#include "db/schema.h"
#include "net/http_message.h"
#include "net/webclient.h"
#include "sip/name_addr.h"

namespace {

db_table& mk_cobjs() { return memory_table(table_id::cobjs); }

// The suffix of a key's columns: "0".."9", "s" for '*', "p" for '#'.
str key_column_suffix(const str& key) {
    if (key.length() != 1) return str();
    char c = static_cast<char>(key.at(0));
    if (c >= '0' && c <= '9') return key;
    if (c == '*') return str("s");
    if (c == '#') return str("p");
    return str();
}

// The caller gets the argument as a chat message from the call's account.
void send_text(int32_t call, int32_t domain, const str& text) {
    const auto send = call_events().send_chat_message;
    if (!send) return;
    str user = name_addr(mk_cobjs().get(call, str("from"))).uri().get_user();
    str destination = call_to_global_number(domain, user);
    int64_t seconds = static_cast<int64_t>(now_ms() / 1000);
    str body("{\"type\":\"text\",\"text\":%j,\"date\":%d}", format_arg_str(text), format_arg_int64(seconds * 1000));
    send(domain, mk_cobjs().get(call, str("iu")).to_int(), destination, str("application/json"), body);
}

void get_url(int32_t call, int32_t leg, int32_t domain, const str& url_template) {
    moh_url_parties parties;
    parties.from = mk_cobjs().get(call, str("from"));
    parties.to = mk_cobjs().get(call, str("to"));
    parties.inbound = memory_table(table_id::legs).get(leg, str("inbound")) == "true";
    parties.account = call_account_name(mk_cobjs().get(call, str("iu")).to_int());
    parties.domain = call_domain_name(domain);
    bool detail = log_enabled(log_category::webclient, 8) || log_enabled_domain(log_category::webclient, 8, domain);
    str list;
    str url = expand_moh_url(url_template, parties, detail ? &list : nullptr);
    if (detail) {
        str line("Converted MoH URL %s to %s", format_arg_str(url_template), format_arg_str(url));
        if (log_enabled(log_category::webclient, 8))
            log_add_message_global(log_category::webclient, 8, domain, line, list);
        if (domain > 0 && log_enabled_domain(log_category::webclient, 8, domain))
            log_add_message_domain(log_category::webclient, 8, domain, line, list);
    }
    str scheme, host, path;
    split_url(url, scheme, host, path);
    webclient::get(domain, str(), scheme, host, path, nullptr);
}

// Any other action leaves the call's application: the argument is dialled
// for the call's account.
void dial_argument(int32_t call, int32_t domain, const str& argument) {
    str number = call_normalize_number(domain, argument);
    mk_cobjs().set(call, str("tr"), str("user"), db_write::none);
    if (mk_cobjs().get(call, str("type")) == "acd" && call_events().acd_change_caller_id)
        call_events().acd_change_caller_id(call);
    int32_t account = mk_cobjs().get(call, str("iu")).to_int();
    dial_number(account, select_dial_plan(account), call, number);
}

}  // namespace

str expand_moh_url(const str& url_template, const moh_url_parties& parties, str* variable_list) {
    name_addr from(parties.from);
    name_addr to(parties.to);
    str from_user("%r", format_arg_str(from.uri().get_user()));
    str to_user("%r", format_arg_str(to.uri().get_user()));
    variable_map variables;
    variables[str("cnam")] = str("%r", format_arg_str(from.display_name()));
    variables[str("from")] = from_user;
    variables[str("to")] = to_user;
    variables[str("remote")] = parties.inbound ? from_user : to_user;
    variables[str("local")] = parties.inbound ? to_user : from_user;
    variables[str("inbound")] = str(parties.inbound ? "true" : "false");
    variables[str("account")] = parties.account;
    variables[str("domain")] = parties.domain;
    if (variable_list)
        for (const auto& [name, value] : variables)
            *variable_list += str("%s: %s\n", format_arg_str(name), format_arg_str(value));
    return expand_variables(url_template, variables);
}

bool run_moh_key_action(int32_t call, int32_t leg, int32_t moh, const str& key) {
    str suffix = key_column_suffix(key);
    db_table& mohs = memory_table(table_id::mohs);
    if (suffix.empty() || !mohs.exists(moh)) return false;
    str action = mohs.get(moh, str("act") + suffix);
    str argument = mohs.get(moh, str("key") + suffix);
    if (action.empty() || argument.empty()) return false;
    int32_t domain = call_domain(call);
    if (action == "text")
        send_text(call, domain, argument);
    else if (action == "http")
        get_url(call, leg, domain, argument);
    else if (leg == mk_cobjs().get(call, str("leg")).to_int())
        dial_argument(call, domain, argument);
    return true;
}
