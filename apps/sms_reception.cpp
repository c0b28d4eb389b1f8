// SMS and MMS reception; see sms_reception.h.
#include "apps/sms_reception.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "apps/account_pattern_lists.h"
#include "apps/address_maps.h"
#include "apps/notices/account_notices.h"
#include "apps/notices/notice_services.h"
#include "calls/call_account_services.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "db/permission_names.h"
#include "db/schema.h"

namespace {

// Whether the account is an extension of the group's domain that the
// group's agent list names.
bool is_group_agent(int32_t account, int32_t domain, const str& agents) {
    return account_is_extension(account) && account_domain(account) == domain &&
           account_in_pattern_list(account, agents, false);
}

// The agent who takes a message to the group: the last handling agent when
// connected, else the first connected agent; 0 when no agent is online.
int32_t online_agent(int32_t group, int32_t last_handler) {
    int32_t domain = account_domain(group);
    str agents = get_account_setting(group, str("all_agents"));
    int32_t first = 0;
    for (const web_client& client : websocket_clients()) {
        if (!is_group_agent(client.account, domain, agents)) continue;
        if (client.account == last_handler) return client.account;
        if (first == 0) first = client.account;
    }
    return first;
}

void receive(const str& sender, const str& recipient, const str& text, const str& content_type, const str& content,
             bool mms) {
    log_message(
        log_category::app, 8,
        mms ? "Receive MMS from %s to %s with text content %s" : "Receive SMS from %s to %s with text content %s",
        format_arg_str(sender), format_arg_str(recipient), format_arg_str(text));
    disk_table& chist = disk_table_of(table_id::chist);
    int row = chist.find2(str("n"), sender, str("e"), recipient);
    int32_t owner = row > 0 ? chist.get(row, str("u")).to_int() : 0;
    int32_t last_handler = row > 0 ? chist.get(row, str("l")).to_int() : 0;
    if (owner == 0) owner = find_sms_number_account(recipient);
    if (account_is_extension(owner)) {
        deliver_sms_to_chat(owner, owner, sender, recipient, text, content_type, content);
    } else if (account_is_acd(owner)) {
        int32_t agent = online_agent(owner, last_handler);
        if (agent > 0)
            deliver_sms_to_chat(owner, agent, sender, recipient, text, content_type, content);
        else
            send_received_sms_email(owner, owner, sender, recipient, mms ? str() : text);
    } else {
        log_message(log_category::app, 3,
                    mms ? "MMS from %s to %s could not be delivered to an account"
                        : "SMS from %s to %s could not be delivered to an account",
                    format_arg_str(sender), format_arg_str(recipient));
    }
}

}  // namespace

void receive_sms(const str& sender, const str& recipient, const str& text) {
    receive(sender, recipient, text, str(), str(), false);
}

void receive_mms(const str& sender, const str& recipient, const str& text, const str& content_type,
                 const str& content) {
    receive(sender, recipient, text, content_type, content, true);
}

void deliver_sms_to_chat(int32_t owner, int32_t handler, const str& sender, const str& recipient, const str& text,
                         const str& content_type, const str& content) {
    int32_t domain = account_domain(owner);
    int64_t now = static_cast<int64_t>(now_ms());
    str entry("{\"type\":\"text\",\"text\":%j,\"date\":%s}", format_arg_str(text), format_arg_str(str(now, 0)));
    disk_table& chist = disk_table_of(table_id::chist);
    int row = chist.find3(str("n"), sender, str("e"), recipient, str("d"), str(domain, 0));
    if (row <= 0) {
        log_domain_message(log_category::app, 7, domain, "Create new chat history for %s to %s ",
                           format_arg_str(sender), format_arg_str(recipient));
        row = chist.new_row(false);
        chist.set(row, str("n"), sender, false);
        chist.set(row, str("e"), recipient, false);
        chist.set(row, str("u"), str(owner, 0), false);
        chist.set(row, str("d"), str(domain, 0), false);
    }
    chist.set(row, str("l"), str(handler, 0), false);
    chist.set(row, str("s"), str(now, 0), false);
    chist.set(row, str("r"), str("true"), false);
    chist.write_row(row);
    // The entry goes with the line as its attachment.
    bool global = log_enabled(log_category::app, 9);
    bool own = domain > 0 && log_enabled_domain(log_category::app, 9, domain);
    if (global || own) {
        str line("Add new chat entry for %s to %s (user=%s, agent=%s)", format_arg_str(sender),
                 format_arg_str(recipient), format_arg_str(account_name(owner)), format_arg_str(account_name(handler)));
        if (global) log_add_message_global(log_category::app, 9, domain, line, entry);
        if (own) log_add_message_domain(log_category::app, 9, domain, line, entry);
    }
    disk_table& chat = disk_table_of(table_id::chat);
    int entry_row = chat.new_row(false);
    chat.set(entry_row, str("r"), str(row, 0), false);
    chat.set(entry_row, str("i"), str("in"), false);
    chat.set(entry_row, str("c"), content_type, false);
    chat.set(entry_row, str("t"), content, false);
    chat.set(entry_row, str("m"), entry, false);
    chat.write_row(entry_row);

    // The owner's open browsers and apps get the entry at once (for an agent
    // group, those of the agent chosen to handle it); the owner's apps that
    // are not connected get a push.
    const db_table& registrations = memory_table(table_id::fcmregs);
    std::vector<str> tokens;
    for (int32_t token_row : registrations.select(str("user"), str(owner, 0))) {
        str token = registrations.get(token_row, str("token"));
        if (!token.empty()) tokens.push_back(token);
    }
    const notice_services& services = notice_hooks();
    str url;
    if (!content_type.empty())
        url = str("/rest/user/%r@%r/chat?id=%s", format_arg_str(account_name(owner)),
                  format_arg_str(domain_name(domain)), format_arg_str(str(entry_row, 0)));
    str frame("{\"action\":\"chat\",\"id\":%j,\"dest\":%j,\"text\":%j,\"date\":%s,\"content-type\":%j,\"url\":%j}",
              format_arg_str(str(entry_row, 0)), format_arg_str(sender), format_arg_str(text),
              format_arg_str(str(now, 0)), format_arg_str(content_type), format_arg_str(url));
    for (const web_client& client : websocket_clients()) {
        if (client.account != owner && client.account != handler) continue;
        std::erase(tokens, client.app_token);
        if (services.send_websocket_text) services.send_websocket_text(client.connection, frame);
    }
    if (tokens.empty() || !services.push_chat_notification || !has_permission(owner, str(permission_word::app))) return;
    str partner = call_to_local_number(domain, sender);
    for (const str& token : tokens) services.push_chat_notification(token, text, partner, partner);
}

int32_t find_sms_number_account(const str& number) {
    auto it = sms_number_map().find(number);
    return it == sms_number_map().end() ? 0 : it->second;
}
