#include "rest/system_accounts.h"

#include <vector>

#include "accounts/account_names.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest/kept_pieces.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

void append_account(str& out, const db_table& users, int32_t account, row_reads& reads) {
    reads.row(followed_users, account);
    const str& type = users.cell(account, str("type"));
    if (type == "extensions") reads.row(followed_extensions, users.cell(account, str("id")).to_int());
    out = str("{\"id\":%j,\"name\":%j,\"displayname\":%j,\"usertype\":%j,\"dom\":%j}", format_arg_str(decimal(account)),
              format_arg_str(account_name(account)), format_arg_str(account_display_name(account)),
              format_arg_str(type), format_arg_str(users.get(account, str("domain"))));
}

// Every account of every domain, from the pieces kept for the list
// (rest/kept_pieces.h).
void answer_accounts(http_request& c) {
    answer_kept_pieces(c, piece_list_kind::system_users, 0, str(), account_rows, str(), "application/json",
                       [&](piece_store& store, pieced_answer& answer) {
                           const db_table& users = memory_table(table_id::users);
                           std::vector<answer_member> members;
                           members.reserve(users.row_count());
                           for (int account = users.first(); account > 0; account = users.next(account))
                               members.push_back({account, &store.piece(account, [&](row_reads& reads, str& out) {
                                                      append_account(out, users, account, reads);
                                                  })});
                           answer.send(c, "application/json", str("["), members, ",", str("]"), store);
                       });
}

}  // namespace

void rest_system_users(http_request& c, const str& method, const str&) {
    if (!rest_is_system_admin(c)) return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    if (method == "GET") return answer_accounts(c);
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported method for /rest/system/users.");
    rest_answer_not_found(c);
}
