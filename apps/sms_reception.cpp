// SMS and MMS reception; see sms_reception.h.
#include "apps/sms_reception.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "apps/account_notices.h"
#include "apps/address_maps.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/disk_table.h"
#include "db/schema.h"

namespace {

void receive(const str& sender, const str& recipient, const str& text, const str& content_type, const str& content,
             bool mms) {
    log_message(
        log_category::app, 8,
        mms ? "Receive MMS from %s to %s with text content %s" : "Receive SMS from %s to %s with text content %s",
        format_arg_str(sender), format_arg_str(recipient), format_arg_str(text));
    disk_table& chist = disk_table_of(table_id::chist);
    int row = chist.find2(str("n"), sender, str("e"), recipient);
    int32_t owner = row > 0 ? chist.get(row, str("u")).to_int() : 0;
    if (owner == 0) owner = find_sms_number_account(recipient);
    if (account_is_extension(owner)) {
        deliver_sms_to_chat(owner, owner, sender, recipient, text, content_type, content);
    } else if (account_is_acd(owner)) {
        // No agent is online while the web server has no WebSocket clients.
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
    log_domain_message_lazy(log_category::app, 9, domain, [&] {
        return str("Add new chat entry for %s to %s (user=%s, agent=%s)", format_arg_str(sender),
                   format_arg_str(recipient), format_arg_str(account_name(owner)),
                   format_arg_str(account_name(handler)));
    });
    disk_table& chat = disk_table_of(table_id::chat);
    int entry_row = chat.new_row(false);
    chat.set(entry_row, str("r"), str(row, 0), false);
    chat.set(entry_row, str("i"), str("in"), false);
    chat.set(entry_row, str("c"), content_type, false);
    chat.set(entry_row, str("t"), content, false);
    chat.set(entry_row, str("m"), entry, false);
    chat.write_row(entry_row);
}

int32_t find_sms_number_account(const str& number) {
    auto it = sms_number_map().find(number);
    return it == sms_number_map().end() ? 0 : it->second;
}
