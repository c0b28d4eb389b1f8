// A user's mailbox over REST (see the header).
#include "rest/user_messages.h"

#include <limits>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/mailbox/message_store.h"
#include "apps/mailbox/message_waiting.h"
#include "apps/mailbox/voicemail_email.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/file.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "provisioning/number_formats.h"
#include "provisioning/safe_file_name.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "sip/name_addr.h"
#include "web/http/session_downloads.h"
#include "web/http_request.h"

namespace {

// Serves an account's mailbox: counts or lists its messages, mails one, downloads one or deletes
// one. An id from the client must pass owned_by before its row is used. Reading and deleting can
// reach into other mailboxes, because copies of one call are tied together by Call-ID;
// delete_copies then recounts the waiting messages of the owners concerned. A single message can
// also be fetched through a signed link, which check_link verifies in place of the user's login.
db_table& messages() { return memory_table(table_id::messages); }

bool owned_by(int32_t row, int32_t account) {
    // The test for a positive row comes first, as callers pass 0 for an id that is missing or of
    // the wrong type.
    return row > 0 && messages().exists(row) && messages().get(row, str("user")).to_int() == account;
}

void unsupported(http_request& c, int32_t account, const char* text) {
    log_domain_message(log_category::webserver, 4, account_domain(account), text);
    rest_answer_not_found(c);
}

// {"id":...,"start":...} (with the id) or the older form without it.
str message_item(int32_t domain, int32_t row, bool with_id) {
    auto cell = [&](const char* column) { return format_arg_str(messages().get(row, str(column))); };
    const name_addr from(messages().get(row, str("from")));
    const str members = str("\"start\":%j,\"from\":%j,\"cnam\":%j,\"ani\":%j,\"duration\":%j,\"isnew\":%j,"
                            "\"attribute\":%j,\"type\":%j,\"text\":%j}",
                            cell("start"), cell("from"), format_arg_str(from.display_name()),
                            format_arg_str(to_local_number(domain, from.uri().get_user())), cell("duration"),
                            cell("new"), cell("urgent"), cell("type"), cell("text"));
    // Both forms share the members and the closing brace, so only the opening differs: row 7
    // starts with {"id":7, or with "7":{ here.
    if (with_id) return str("{\"id\":%d,", format_arg_int(row)) + members;
    return str("\"%d\":{", format_arg_int(row)) + members;
}

// The rows of page `page` (from 1) of `size` items, newest first; none for
// a page or size below 1 or a start beyond the numbers.
std::vector<int32_t> page_rows(const id_set& rows, int64_t page, int64_t size) {
    std::vector<int32_t> out;
    // The bound is tested by division, because the product on the next line could itself overflow.
    if (page < 1 || size < 1 || page - 1 > std::numeric_limits<int64_t>::max() / size) return out;
    const int64_t start = (page - 1) * size;
    std::vector<int32_t> all;
    for (int32_t row : rows) all.push_back(row);
    // Reads the rows from their end: with rows 3, 5, 8 and 9 and a size of 2, page 2 starts at k =
    // 2 and gives 5, then 3. Comparing k - start with size avoids the sum start + size, which
    // could overflow.
    for (int64_t k = start; k < static_cast<int64_t>(all.size()) && k - start < size; ++k)
        out.push_back(all[all.size() - 1 - static_cast<size_t>(k)]);
    return out;
}

void answer_list(http_request& c, int32_t account, const str& query) {
    str page, size, api;
    get_query_params3(query, str("page"), page, str("size"), size, str("api"), api);
    const bool objects = api.to_int() >= 2;
    const id_set rows = messages().select(str("user"), str(account, 0));
    const int32_t total = static_cast<int32_t>(rows.size());
    // A request with neither page nor size asks for the counts only.
    if (page.empty() && size.empty()) {
        if (!objects) return rest_answer_json(c, str(total, 0));
        int32_t unheard = 0;
        // Only voicemail counts as new; an unread fax adds to the total alone.
        for (int32_t row : rows)
            if (messages().get(row, str("new")) == "true" && messages().get(row, str("type")) == "vmail") ++unheard;
        return rest_answer_json(c, str("{\"total\":%d,\"new\":%d}", format_arg_int(total), format_arg_int(unheard)));
    }
    const int64_t p = page.to_int64(), n = size.to_int64();
    const int32_t domain = account_domain(account);
    std::vector<str> items;
    for (int32_t row : page_rows(rows, p, n)) items.push_back(message_item(domain, row, objects));
    if (!objects) return rest_answer_json(c, str("{") + join(items, ',') + str("}"));
    rest_answer_json(c, str("{\"total\":%d,\"page\":%d,\"size\":%d,\"data\":[%s]}", format_arg_int(total),
                            format_arg_int64(p), format_arg_int64(n), format_arg_str(join(items, ','))));
}

void email_message(http_request& c, int32_t account, const str& body) {
    const json_value request(body);
    // The id has to be a JSON string; a bare number becomes row 0, which owned_by turns down.
    const int32_t row = request.has_string(str("id")) ? request.get_string(str("id")).to_int() : 0;
    if (!owned_by(row, account)) return unsupported(c, account, "REST: Unsupported call for domain admins");
    if (request.has_bool(str("email")) && request.get_bool(str("email"))) send_voicemail_email(row);
    rest_answer_json(c, str("true"));
}

// The row and the other rows of its call: every row with its Call-ID, or
// the row alone when it has none.
id_set call_copies(int32_t row) {
    const str call_id = messages().get(row, str("callid"));
    // Searching for an empty Call-ID would match every row without one and tie unrelated messages
    // together, which delete_copies would then delete.
    if (call_id.empty()) {
        id_set one;
        one.insert(row);
        return one;
    }
    return messages().select(str("callid"), call_id);
}

// Deletes the rows (but `keep`) and recounts each owner's message waiting.
void delete_copies(const id_set& rows, int32_t keep) {
    std::vector<int32_t> owners;
    for (int32_t row : rows) {
        if (row == keep) continue;
        // The owner has to be read before the row is gone.
        owners.push_back(messages().get(row, str("user")).to_int());
        delete_voicemail_message(row);
    }
    // Recounting waits until all rows are deleted, so that each count sees the final state. An
    // owner of several copies is simply recounted more than once.
    for (int32_t owner : owners) update_mwi(owner);
}

void mark_read(int32_t account, int32_t row) {
    // A message already read stops here, so the recount and the removal of copies follow only the
    // first reading.
    if (messages().get(row, str("new")) == "false") return;
    // The mark is set before the recount, which would otherwise still find the message new.
    messages().set(row, str("new"), str("false"), db_write::notify);
    update_mwi(account);
    // With "delcopy" set, the first user to read the message clears it from the other mailboxes,
    // while the row just read is kept.
    if (messages().get(row, str("delcopy")) == "true") delete_copies(call_copies(row), row);
}

void download(http_request& c, int32_t account, int32_t row, const str& query) {
    log_domain_message(log_category::app, 7, account_domain(account), "GET user message for %s",
                       format_arg_str(account_name(account)));
    if (!owned_by(row, account))
        return unsupported(c, account, "REST: Unsupported call for mailbox message retrieval");
    str mark;
    get_query_param(query, str("mark"), mark);
    // Comes after the ownership check, because marking can delete copies in other mailboxes.
    if (mark == "read") mark_read(account, row);
    const str file = messages().get(row, str("filename"));
    if (messages().get(row, str("type")) == "fax") {
        // A file name that fails the check is not opened, and the PDF body is then empty.
        const str pdf = is_safe_file_name(file) ? read_file(file, true) : str();
        return c.send_response(200, str("Ok"), str("application/pdf"), pdf);
    }
    if (!send_wav_download(c, file))
        unsupported(c, account, "REST: Unsupported call for mailbox message retrieval");
}

void delete_message(http_request& c, int32_t account, int32_t row) {
    log_domain_message(log_category::app, 5, account_domain(account), "DELETE user message for %s",
                       format_arg_str(account_name(account)));
    if (!owned_by(row, account))
        return unsupported(c, account, "REST: Unsupported call for mailbox message retrieval");
    // Row 0 stands for no row, so nothing is kept: the copies in other mailboxes go too.
    delete_copies(call_copies(row), 0);
    rest_answer_json(c, str("true"));
}

// Neither wrong nor expired gives access, but they are kept apart because only a wrong link counts
// as a failed login; an expired one carried a correct digest.
enum class link_check { valid, wrong, expired };

// The signed link of the path: its digest (up to the first ".") against
// the one made from the account's address and app password, then its
// expiry against the clock.
link_check check_link(int32_t account, const str& id, const str& expiry, const str& digest) {
    const str password = get_account_setting(account, str("app_pass"));
    // Without an app password the digest would rest on the address, id and expiry alone, which
    // others may know, so no link is valid then.
    if (password.empty() || digest.empty()) return link_check::wrong;
    // Id and expiry are hashed as they stand in the path, so altering either one makes the digest
    // fail. A program that makes links must join the four parts in this order, with colons between
    // them.
    const str expected = hex_encode(sha256_raw(str("%s:%s:%s:%s", format_arg_str(account_address(account)),
                                                   format_arg_str(password), format_arg_str(id),
                                                   format_arg_str(expiry))),
                                    false);
    if (!secret_equals(expected, digest.field(0, '.'))) return link_check::wrong;
    return parse_seconds_ms(expiry) < now_ms() ? link_check::expired : link_check::valid;
}

}  // namespace

void rest_user_messages(http_request& c, int32_t account, const str& method, const str& body, const str& query) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    if (method == "GET") return answer_list(c, account, query);
    if (method == "POST") return email_message(c, account, body);
    unsupported(c, account, "REST: Unsupported call for domain admins");
}

void rest_user_message(http_request& c, int32_t account, const str& method, const str& id, const str& expiry,
                       const str& digest, const str&, const str& query) {
    if (!rest_is_user(c, account)) {
        // A link stands in for the login only for a GET; deleting takes the user's own access.
        if (method != "GET" || expiry.empty()) return rest_answer_denied(c);
        const link_check check = check_link(account, id, expiry, digest);
        if (check == link_check::wrong) rest_count_failed_login(c, account_address(account));
        if (check != link_check::valid) return rest_answer_denied(c);
    }
    // A valid link still passes the ownership check in download, so it opens only a message of the
    // account in the path.
    if (method == "GET") return download(c, account, id.to_int(), query);
    if (method == "DELETE") return delete_message(c, account, id.to_int());
    unsupported(c, account, "REST: Unsupported call for mailbox message retrieval");
}
