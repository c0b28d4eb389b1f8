// The chat-history resource (see the header).
#include "rest/user_chat_history.h"

#include <algorithm>
#include <vector>

#include "accounts/account_names.h"
#include "core/format.h"
#include "core/log.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "rest/call_history.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// Answers one page of an account's conversations as JSON, taken from the chist rows whose "l" is
// the account. The handler pairs each row with its stamp, sorts the pairs and only then cuts the
// page, so peer names are looked up just for the rows that are sent. Access is checked before the
// table is read.
struct conversation {
    int32_t row = 0;
    int64_t stamp = 0;
};

str conversation_json(int32_t domain, int32_t account, const conversation& item) {
    disk_table& chist = disk_table_of(table_id::chist);
    const str peer = chist.get(item.row, str("n"));
    str number = peer, name;
    // A peer stored as "@" and an account id is an account: "@57" gives id 57. Any other text is
    // taken as a number and named from the address books.
    if (peer.at(0) == '@') {
        const int32_t other = peer.mid(1).to_int();
        number = account_name(other);
        name = account_display_name(other);
    } else {
        name = adrbook_name_for_number(domain, account, peer, str());
    }
    return str("{\"number\":%j,\"name\":%j,\"new\":%j,\"stamp\":%d}", format_arg_str(number), format_arg_str(name),
               format_arg_bool(chist.get(item.row, str("r")) == "true"), format_arg_int64(item.stamp));
}

}  // namespace

void rest_user_chat_history(http_request& c, int32_t account, const str& method, const str& query) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    const int32_t domain = account_domain(account);
    if (!(method == "GET")) {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for user chat-history");
        return rest_answer_not_found(c);
    }
    str page_text, size_text, unread, api;
    get_query_params4(query, str("page"), page_text, str("size"), size_text, str("new"), unread, str("api"), api);
    const int64_t page = std::max(page_text.to_int(), 1) - 1;
    int64_t size = size_text.to_int();
    if (size < 1) size = chat_history_default_size;
    size = std::min<int64_t>(size, chat_history_size_limit);

    disk_table& chist = disk_table_of(table_id::chist);
    const str owner(account, 0);
    const id_set rows = unread.empty() ? chist.select(str("l"), owner) : chist.select2(str("l"), owner, str("r"), unread);
    std::vector<conversation> items;
    for (int32_t row : rows) items.push_back(conversation{row, chist.get(row, str("s")).to_int64()});
    // Rows with equal stamps must keep their order from one request to the next, or a conversation
    // could show up on two pages or on none.
    std::stable_sort(items.begin(), items.end(),
                     [](const conversation& a, const conversation& b) { return a.stamp > b.stamp; });
    str data;
    // Page 3 of size 10 has page 2 here and covers indexes 20 to 29; a page past the end gives an
    // empty list. The product fits, as size is at most 1000.
    for (int64_t i = page * size; i < static_cast<int64_t>(items.size()) && i < page * size + size; ++i) {
        if (!data.empty()) data += ",";
        data += conversation_json(domain, account, items[static_cast<size_t>(i)]);
    }
    // The total counts the conversations left by the "new" filter, not the ones on this page.
    if (api.to_int() >= 2)
        return rest_answer_json(c, str("{\"total\":%d,\"page\":%d,\"size\":%d,\"data\":[%s]}",
                                       format_arg_int64(static_cast<int64_t>(items.size())), format_arg_int64(page + 1),
                                       format_arg_int64(size), format_arg_str(data)));
    log_domain_message(log_category::webserver, 4, domain, "REST: Consider using format=object");
    rest_answer_json(c, str("[") + data + "]");
}
