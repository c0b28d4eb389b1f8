// The chat resource (see the header).
#include "rest/user_chat.h"

#include <algorithm>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/format.h"
#include "core/log.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "provisioning/number_formats.h"
#include "rest/chat_sending.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http/responses.h"
#include "web/http/stored_file_policy.h"
#include "web/http_request.h"

namespace {

// A message of another account ends here like one that does not exist, so the answer does not tell
// which it was.
void chat_unsupported(http_request& c, int32_t domain) {
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for user chat");
    rest_answer_not_found(c);
}

// The peer of "number": "@" and the id of an account of that name, else
// the number's global form.
str chat_peer(int32_t domain, const str& number) {
    // A number in global form starts with "+" and is kept. Anything else is tried as an account
    // name: "41" becomes "@17" if that account has id 17, and stays "41" if there is none.
    const str global = to_global_number(domain, number);
    if (global.at(0) != '+')
        if (const int32_t other = find_account(domain, global); other != 0) return str("@%d", format_arg_int(other));
    return global;
}

// The lowest conversation of the account with the peer; 0 for none.
int32_t conversation_of(int32_t account, const str& peer) {
    // An empty peer is stopped here so that it cannot match a conversation whose "n" is empty.
    if (peer.empty()) return 0;
    return disk_table_of(table_id::chist).find2(str("l"), str(account, 0), str("n"), peer);
}

// Whether the message lies in one of the account's conversations.
bool own_message(int32_t account, int32_t row) {
    // A message has no owner of its own: its "r" names the conversation, and the conversation's
    // "l" names the account. Both rows must exist, or the message counts as not owned.
    disk_table& chat = disk_table_of(table_id::chat);
    if (!chat.exists(row)) return false;
    const int32_t conversation = chat.get(row, str("r")).to_int();
    disk_table& chist = disk_table_of(table_id::chist);
    return chist.exists(conversation) && chist.get(conversation, str("l")).to_int() == account;
}

// Compares the six characters up to the slash: "image/png" is shown inline, "text/html" is not.
// Types outside the three families are sent as downloads.
bool shows_inline(const str& type) {
    return type.left(6) == "image/" || type.left(6) == "audio/" || type.left(6) == "video/";
}

// Does not check whose message it is; rest_user_chat calls own_message first. "c" is the content
// type and is empty for a message without attachment, which gives 404.
void send_attachment(http_request& c, int32_t row) {
    disk_table& chat = disk_table_of(table_id::chat);
    const str type = chat.get(row, str("c"));
    if (type.empty()) return c.send_response(404, str("Not Found"), str(), str());
    const str data = chat.get(row, str("t"));
    const bool inline_type = shows_inline(type);
    // The sender chose the stored type, so anything not shown inline goes out as plain bytes and a
    // browser does not render it, such as an HTML page.
    const str answered = inline_type ? type : str("application/octet-stream");
    response_head head(c, 200, "Ok");
    head.date().type(answered).length(data.length());
    // The sender's file runs nothing; an SVG picture is a download too.
    head.lines("Cache-Control: no-cache\r\n").lines(stored_file_lines({true, access_tier::anyone}, str(), answered));
    if (!inline_type) head.lines("Content-Disposition: attachment\r\n");
    c.send(head.server().extra().finish(), data);
}

// The positions [from, to) of the messages that "last" asks for; false
// for the plain list.
bool last_range(const str& last, const std::vector<int32_t>& ids, size_t& from, size_t& to) {
    // Takes "+ID", "+ID/N", "-ID/N" and "-/N"; text without a leading sign returns false. The
    // examples below use the ids 10, 11, 12 and 13.
    const char mode = static_cast<char>(last.at(0));
    if (mode != '+' && mode != '-') return false;
    const str rest = last.mid(1);
    const int slash = rest.find_char('/');
    const bool counted = slash >= 0;
    const str start = counted ? rest.left(slash) : rest;
    // Without "/N" the default count applies, and a negative count becomes 0, which keeps the
    // conversions to size_t below in range.
    const int64_t count = std::max<int64_t>(counted ? rest.mid(slash + 1).to_int() : chat_page_default_count, 0);
    // The range starts out empty, so an id that is not in the conversation gives a page without
    // messages, not the whole list.
    from = to = 0;
    const auto found = std::find(ids.begin(), ids.end(), start.to_int());
    if (mode == '+') {
        if (found == ids.end()) return true;
        // "+" asks for what follows the id, which is itself left out: "+11/1" gives 12. Without a
        // count, "+11" gives all the rest, 12 and 13.
        from = static_cast<size_t>(found - ids.begin()) + 1;
        to = counted ? std::min(ids.size(), from + static_cast<size_t>(count)) : ids.size();
        return true;
    }
    // No id after "-" means the end of the conversation: "-/2" gives 12 and 13. The min keeps the
    // subtraction from going below zero when fewer messages exist.
    if (start.empty()) {
        to = ids.size();
        from = to - std::min(ids.size(), static_cast<size_t>(count));
        return true;
    }
    if (found == ids.end()) return true;
    const size_t at = static_cast<size_t>(found - ids.begin());
    // With enough messages before the id, the page ends just before it: "-13/2" gives 11 and 12.
    if (at >= static_cast<size_t>(count)) {
        from = at - static_cast<size_t>(count);
        to = at;
    } else {
        to = std::min(ids.size(), static_cast<size_t>(count));
    }
    return true;
}

// Answers in two shapes: a bare array for the plain list and for "last=true", and an object with
// totals for a page asked for by sign.
void list_messages(http_request& c, int32_t account, int32_t domain, int32_t conversation, const str& query) {
    str read, last;
    get_query_params2(query, str("read"), read, str("last"), last);
    if (conversation == 0) return rest_answer_json(c, str("[]"));
    // This GET can write: "read=true" sets the conversation's "r" to "false" before the messages
    // are listed.
    if (read == "true") disk_table_of(table_id::chist).set(conversation, str("r"), str("false"), true);
    std::vector<int32_t> ids;
    for (int32_t row : disk_table_of(table_id::chat).select(str("r"), str(conversation, 0))) ids.push_back(row);
    auto items = [&](size_t from, size_t to) {
        str out;
        for (size_t i = from; i < to; ++i) {
            if (!out.empty()) out += ",";
            out += chat_item_json(ids[i], domain, account);
        }
        return str("[") + out + "]";
    };
    // Handled before last_range, which would take "true" for the plain list.
    if (last == "true") return rest_answer_json(c, ids.empty() ? str("[]") : items(ids.size() - 1, ids.size()));
    size_t from = 0, to = ids.size();
    if (!last_range(last, ids, from, to)) return rest_answer_json(c, items(0, ids.size()));
    // front() and back() below are undefined on an empty vector, so an empty conversation is
    // answered without them.
    if (ids.empty()) return rest_answer_json(c, str("{\"total\":0,\"content\":[]}"));
    // "first" and "last" are the ends of the whole conversation, not of the page, so a client can
    // tell whether more messages remain on either side.
    rest_answer_json(c, str("{\"first\":%d,\"last\":%d,\"total\":%d,\"content\":%s}", format_arg_int(ids.front()),
                            format_arg_int(ids.back()), format_arg_int64(static_cast<int64_t>(ids.size())),
                            format_arg_str(items(from, to))));
}

// The messages go before the conversation, since they are found by its id. For 0 nothing happens,
// and the caller answers "true" all the same.
void delete_conversation(int32_t conversation) {
    if (conversation == 0) return;
    disk_table& chat = disk_table_of(table_id::chat);
    chat.delete_rows(chat.select(str("r"), str(conversation, 0)));
    disk_table_of(table_id::chist).delete_row(conversation);
}

}  // namespace

// The attachment itself is not included; a message with a content type gets a URL to fetch it
// from, made for this account.
str chat_item_json(int32_t row, int32_t domain, int32_t account) {
    disk_table& chat = disk_table_of(table_id::chat);
    const str type = chat.get(row, str("c"));
    str item("{\"id\":%d,\"meta\":%j,\"dir\":%j", format_arg_int(row), format_arg_str(chat.get(row, str("m"))),
             format_arg_str(chat.get(row, str("i"))));
    if (!type.empty())
        item += str(",\"url\":%j,\"content-type\":%j", format_arg_str(chat_attachment_url(domain, account, row)),
                    format_arg_str(type));
    return item + "}";
}

void rest_user_chat(http_request& c, int32_t account, const str& method, const str& body, const str& content_type,
                    const str& query) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    const int32_t domain = account_domain(account);
    str number, id_text;
    // Kept apart from the value so that "id=" without a number counts as an id. It then fails
    // own_message and gives 404, where a DELETE without any id would remove the whole
    // conversation.
    bool has_id = false;
    get_query_param(query, str("number"), number);
    get_query_param_found(query, str("id"), id_text, has_id);
    const str peer = number.empty() ? str() : chat_peer(domain, number);
    const int32_t id = id_text.to_int();
    if (method == "GET") {
        if (!has_id) return list_messages(c, account, domain, conversation_of(account, peer), query);
        if (!own_message(account, id)) return chat_unsupported(c, domain);
        return send_attachment(c, id);
    }
    if (method == "POST") {
        if (peer.empty()) return chat_unsupported(c, domain);
        // A row of 0 means that no message was stored, and the client gets "false" in place of an
        // id.
        const int32_t row = send_chat_message(domain, account, peer, content_type, body);
        return rest_answer_json(c, row == 0 ? str("false") : str(row, 0));
    }
    if (method == "DELETE") {
        if (!has_id) {
            delete_conversation(conversation_of(account, peer));
            return rest_answer_json(c, str("true"));
        }
        if (!own_message(account, id)) return chat_unsupported(c, domain);
        // Only the message goes; its conversation row stays, even when this was the last message
        // in it.
        disk_table_of(table_id::chat).delete_row(id);
        return rest_answer_json(c, str("true"));
    }
    chat_unsupported(c, domain);
}
