// Chat message sending (see the header).
#include "rest/chat_sending.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/permission_checks.h"
#include "apps/notices/app_push.h"
#include "apps/notices/notice_services.h"
#include "apps/notices/sms_notices.h"
#include "apps/paging/stored_pages.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/message_framing.h"
#include "core/mime.h"
#include "core/quoted_text.h"
#include "core/random.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "provisioning/languages.h"
#include "provisioning/number_formats.h"
#include "rest/page_playback.h"
#include "system/process.h"
#include "system/registry.h"
#include "web/http/url_encode.h"

namespace {

// A multipart body is cut into at most this many parts.
constexpr int chat_parts_limit = 16;
// The random name stands beside the row id in media_address, so the row id alone does not give an
// attachment's address.
constexpr int attachment_name_length = 16;
// Base64 groups of four characters per line of a spoken text.
constexpr int speech_groups_per_line = 32768;

struct chat_body {
    str message;
    str content_type;  // of the attachment
    str data;
    str name;
};

str header_of(const str& head, const char* name) { return header_value(head, str(name), ':', whitespace_str); }

// Sorts the parts into the message and the attachment; a later part of the same kind overwrites
// the earlier one. Without a boundary parameter `out` stays as it came.
void read_multipart(const str& content_type, const str& body, chat_body& out) {
    const int semicolon = content_type.find_char(';');
    // The parameters are what follows the first ";": "multipart/related; boundary=x" leaves
    // "boundary=x", in which the boundary is then looked up.
    const str params = semicolon < 0 ? str() : content_type.mid(semicolon + 1).trim_set(whitespace_str);
    const str boundary = get_param_value(params, str("boundary"), ';');
    if (boundary.empty()) return;
    for (const str& part : split_multipart(body, boundary, chat_parts_limit)) {
        const str head = message_head(part);
        const str part_body = message_body(part);
        const str type = header_of(head, "content-type");
        if (type.field(0, ';') == "application/json") {
            out.message = part_body;
            continue;
        }
        out.content_type = type;
        out.name = random_alnum(attachment_name_length);
        // Other encodings than "base64" are not undone: the part's bytes are taken as they stand.
        out.data = header_of(head, "content-transfer-encoding") == "base64" ? base64_decode(part_body) : part_body;
    }
}

// False (after the log line) for a content type that carries no chat.
bool read_body(int32_t domain, const str& content_type, const str& body, chat_body& out) {
    // Parameters, case and surrounding blanks do not matter: "Application/JSON ; charset=utf-8" is
    // compared as "application/json".
    const str media = content_type.field(0, ';').to_lower().trim_set(whitespace_str);
    if (media == "multipart/related") {
        read_multipart(content_type, body, out);
    } else if (media == "application/json") {
        out.message = body;
    } else {
        log_domain_message(log_category::webserver, 4, domain, "Cannot send chat with Content-Type %s",
                           format_arg_str(media));
        return false;
    }
    return true;
}

// The newest conversation of the listing account with the peer; 0 for none.
int32_t newest_conversation(int32_t lister, const str& peer) {
    // Matches on the listing account ("l") and the peer ("n") together. The loop keeps the last
    // row of the set, so the set's order decides which one counts as newest.
    const id_set rows = disk_table_of(table_id::chist).select2(str("l"), str(lister, 0), str("n"), peer);
    int32_t newest = 0;
    for (int32_t row : rows) newest = row;
    return newest;
}

// Stamps the conversation with the message's date; "r" becomes "true" for a received copy and
// "false" for the sender's own message.
void touch_conversation(int32_t row, int64_t date, bool arrived) {
    disk_table& chist = disk_table_of(table_id::chist);
    chist.set(row, str("s"), str(static_cast<long>(date), 0), false);
    chist.set(row, str("r"), str(arrived ? "true" : "false"), false);
    chist.write_row(row);
}

// Both sides of a chat are stored through here: "out" for the sender's row, "in" for the
// receiver's copy. The attachment columns stay empty for a message without one.
int32_t store_message(int32_t conversation, const char* direction, const str& message, const chat_body& body) {
    disk_table& chat = disk_table_of(table_id::chat);
    const int32_t row = chat.new_row(false);
    chat.set(row, str("r"), str(conversation, 0), false);
    chat.set(row, str("i"), str(direction), false);
    chat.set(row, str("c"), body.content_type, false);
    chat.set(row, str("t"), body.data, false);
    chat.set(row, str("p"), body.name, false);
    chat.set(row, str("m"), message, false);
    chat.write_row(row);
    // Trimming follows the write, so the new message counts towards the limit: with a limit of 3
    // and 3 rows stored, the write makes 4 and the oldest goes.
    trim_chat_history(conversation);
    return row;
}

// The sender's conversation with the destination, created or refreshed.
int32_t sender_conversation(int32_t domain, int32_t account, const str& destination, const str& own) {
    disk_table& chist = disk_table_of(table_id::chist);
    const bool extension = account_is_extension(account);
    // This lookup goes by "l", which the code below writes only when the sender is an extension.
    int32_t row = newest_conversation(account, destination);
    const bool is_new = row == 0;
    if (is_new) {
        row = chist.new_row(false);
        chist.set(row, str("u"), str(account, 0), false);
        chist.set(row, str("d"), str(domain, 0), false);
        chist.set(row, str("n"), destination, false);
    }
    // For an outside number the sender's own number in "e" is renewed with each message, as it may
    // have changed since the row was made. In an existing "@" conversation "e" is the sender's
    // fixed id, so nothing needs renewing.
    if (is_new || destination.at(0) != '@') {
        if (extension) chist.set(row, str("l"), str(account, 0), false);
        chist.set(row, str("e"), own, false);
    }
    chist.write_row(row);
    return row;
}

// Stores the receiver's copy first, since its row id goes into the frame, then serves the open
// WebSocket connections and finally the apps without one.
void deliver_to_extension(int32_t domain, int32_t sender, int32_t receiver, const json_value& message,
                          const chat_body& body) {
    // The receiver's conversation mirrors the sender's: when account 12 writes to "@15", the row
    // listed for 15 has the peer "@12". A reply from 15 to "@12" then finds this same row through
    // newest_conversation.
    const str peer("@%d", format_arg_int(sender));
    int32_t conversation = newest_conversation(receiver, peer);
    if (conversation == 0) {
        disk_table& chist = disk_table_of(table_id::chist);
        conversation = chist.new_row(false);
        chist.set(conversation, str("u"), str(receiver, 0), false);
        chist.set(conversation, str("l"), str(receiver, 0), false);
        chist.set(conversation, str("d"), str(domain, 0), false);
        chist.set(conversation, str("n"), peer, false);
        chist.set(conversation, str("e"), peer, false);
    }
    const int64_t date = message.get_long(str("date"));
    touch_conversation(conversation, date, true);
    const int32_t row = store_message(conversation, "in", json_value::print(message), body);

    // The tokens are collected before the connections are walked, because the walk strikes out
    // those that need no push.
    const db_table& registrations = memory_table(table_id::fcmregs);
    std::vector<str> tokens;
    for (int32_t token_row : registrations.select(str("user"), str(receiver, 0)))
        tokens.push_back(registrations.get(token_row, str("token")));
    const str text = message.get_string(str("text"));
    // The object is left open here, so that the attachment's members can still be added before the
    // closing brace.
    str frame("{\"action\":\"chat\",\"id\":%j,\"dest\":%j,\"text\":%j,\"date\":%d", format_arg_int(row),
              format_arg_str(account_name(sender)), format_arg_str(text), format_arg_int64(date));
    // Type and address are added together or not at all. The address names the receiver and the
    // receiver's row, not the sender's.
    if (!body.content_type.empty() && !body.data.empty())
        frame += str(",\"content-type\":%j,\"url\":%j", format_arg_str(body.content_type),
                     format_arg_str(chat_attachment_url(domain, receiver, row)));
    frame += "}";
    const notice_services& services = notice_hooks();
    for (const web_client& client : websocket_clients()) {
        if (client.account != receiver) continue;
        // An app that holds a connection gets the frame instead of a push: with tokens A and B and
        // one connection that carries A, only B is pushed to.
        if (!client.app_token.empty()) std::erase(tokens, client.app_token);
        if (services.send_websocket_text) services.send_websocket_text(client.connection, frame);
    }
    // The permission is tested only now, so it governs the pushes and not the WebSocket frames
    // already sent.
    if (!has_permission(receiver, str(permission_word::app))) return;
    const str name = account_name(sender);
    const str title = account_display_name(sender);
    for (const str& token : tokens) push_chat_notification(token, text, name, title);
}

// True when the group took the text to speak.
bool page_text(int32_t domain, int32_t sender, int32_t group, const str& text) {
    const str group_name = account_name(group);
    if (!has_permission_on(sender, group, str(permission_word::page))) {
        log_message(log_category::app, 4, "No permission to page %s", format_arg_str(group_name));
        return false;
    }
    if (text.empty()) {
        log_message(log_category::app, 5, "No text to page %s", format_arg_str(group_name));
        return false;
    }
    str language = account_language(sender);
    if (language.empty() || !is_page_language(language)) language = domain_language(domain);
    // Base64 keeps quotes, commas and line breaks of the text out of the play list entry. A line
    // takes 32768 groups, that is 131072 characters, so a text of up to 98304 bytes fits on one
    // line.
    start_hoot_request(
        group, domain, group_name,
        str("$s/%s/%s", format_arg_str(language), format_arg_str(base64_encode(text, speech_groups_per_line))), false);
    return true;
}

// The address of an MMS attachment at which the SMS provider fetches it.
str media_address(int32_t domain, int32_t row, const chat_body& body) {
    const db_table& domains = memory_table(table_id::domains);
    str base, folder;
    // The domain's own address applies only when its SMS is set to "domain" and it names a
    // provider. The folder is then the domain's name, and the system's address stands in only for
    // an empty prefix.
    if (domains.get(domain, str("sms_enabled")) == "domain" && !domains.get(domain, str("sms_provider")).empty()) {
        folder = domain_name(domain);
        base = domains.get(domain, str("sms_recv_prefix"));
        if (base.empty()) base = ctrl_read_registry(setting_sms_recv_address);
    } else {
        folder = ctrl_read_registry(setting_sms_recv_prefix);
        base = ctrl_read_registry(setting_sms_recv_address);
    }
    return str("%s/%s/%d/%s.%s", format_arg_str(base), format_arg_str(folder), format_arg_int(row),
               format_arg_str(body.name), format_arg_cstr(body.content_type == "image/png" ? "png" : "jpg"));
}

// The account of an "@" destination when it is one of the domain's; 0
// otherwise.
int32_t destination_account(int32_t domain, const str& destination) {
    // Cuts off the "@": "@12" gives account 12, while "@abc" gives 0. Existence is checked before
    // the account's domain is asked for, and an account of another domain also gives 0.
    const str id = destination.mid(1);
    if (!id.is_integer()) return 0;
    const int32_t account = id.to_int();
    return account > 0 && memory_table(table_id::users).exists(account) && account_domain(account) == domain ? account
                                                                                                             : 0;
}

}  // namespace

str chat_attachment_url(int32_t domain, int32_t account, int32_t row) {
    // Name and domain are encoded separately, around the literal "@" that divides them.
    return str("/rest/user/%s@%s/chat?id=%d", format_arg_str(url_encode(account_name(account))),
               format_arg_str(url_encode(domain_name(domain))), format_arg_int(row));
}

// All refusals by content type or account come before the first write, so they leave no rows
// behind. After that the message is stored first and delivered second, because delivery by MMS
// needs the row id for the attachment's address.
int32_t send_chat_message(int32_t domain, int32_t account, const str& destination, const str& content_type,
                          const str& body) {
    if (destination.empty()) return 0;
    chat_body parts;
    if (!read_body(domain, content_type, body, parts)) return 0;
    const bool to_account = destination.at(0) == '@';
    // The receiver is 0 for an outside number; the test below turns 0 into a refusal only for an
    // "@" destination.
    const int32_t receiver = to_account ? destination_account(domain, destination) : 0;
    if (to_account && receiver == 0) {
        log_domain_message(log_category::webserver, 4, domain, "Chat to %s refused: no account of the domain",
                           format_arg_str(destination));
        return 0;
    }
    const json_value message(parts.message);
    const bool is_text = message.has_string(str("type")) && message.get_string(str("type")) == "text";
    // The sender's side of the conversation: "@12" for account 12 towards another account, its SMS
    // number towards an outside number. Only the latter can be empty.
    const str own = to_account ? str("@%d", format_arg_int(account)) : sms_sender_number(domain, account);
    const int32_t conversation = sender_conversation(domain, account, destination, own);
    touch_conversation(conversation, message.get_long(str("date")), false);
    const int32_t row = store_message(conversation, "out", parts.message, parts);
    // The stored row is the whole result for a message of another type, or for one without a
    // "type" string.
    if (!is_text) return row;

    const str text = message.get_string(str("text"));
    if (account_is_extension(receiver)) {
        deliver_to_extension(domain, account, receiver, message, parts);
        return row;
    }
    if (account_is_hoot(receiver) && account_is_extension(account) && page_text(domain, account, receiver, text))
        return row;
    // Without a number to send from, the message cannot leave, so its row is taken out again and
    // the caller gets 0. The conversation row, with its new date, stays.
    if (own.empty()) {
        disk_table_of(table_id::chat).delete_row(row);
        return 0;
    }
    // The content type alone chooses between SMS and MMS; it is empty unless the body had an
    // attachment part that named its type.
    const str to = to_global_number(domain, destination);
    if (parts.content_type.empty())
        send_sms(domain, own, to, text, str());
    else
        send_mms(domain, own, to, text, parts.content_type, parts.data, media_address(domain, row, parts),
                 message.get_string(str("filename")));
    return row;
}

void trim_chat_history(int32_t conversation) {
    const int32_t limit = ctrl_read_registry(setting_chat_history_length).to_int();
    disk_table& chat = disk_table_of(table_id::chat);
    const id_set rows = chat.select(str("r"), str(conversation, 0));
    // With 12 rows and a limit of 10 the excess is 2, and the loop takes the first two rows of the
    // set. With 8 rows it is negative and the loop stops at once. A limit of 0 or less makes every
    // row excess.
    int64_t excess = rows.size() - (limit > 0 ? limit : 0);
    id_set oldest;
    for (int32_t row : rows) {
        if (excess-- <= 0) break;
        oldest.insert(row);
    }
    if (!oldest.empty()) chat.delete_rows(oldest);
}

// deliver_to_extension passes the sender's account name as the peer, which the app receives as
// "chatdest", and the display name as the title. An empty token sends nothing.
void push_chat_notification(const str& token, const str& text, const str& peer, const str& title) {
    if (token.empty()) return;
    send_app_push(str("{\"notification\":{\"title\":%j,\"body\":%j,\"tag\":%j},\"data\":{\"message\":{"
                      "\"action\":\"chat\",\"chatdest\":%j}},\"to\":%j}",
                      format_arg_str(title), format_arg_str(text), format_arg_str(str(product_name)), format_arg_str(peer),
                      format_arg_str(token)),
                  "Chat");
}
