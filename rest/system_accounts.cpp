#include "rest/system_accounts.h"

#include <optional>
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

// What the list reads of every account, its columns looked up once per
// request (at the first piece made again).
struct system_list_reader {
    const db_table& users = memory_table(table_id::users);
    int type = users.column_index(str("type")), id = users.column_index(str("id")),
        domain = users.column_index(str("domain"));
    account_name_reader names;
    display_name_reader display_names;
};

void append_account(str& out, system_list_reader& r, int32_t account, row_reads& reads) {
    reads.row(followed_users, account);
    const db_row& user = r.users.row(account);
    const str& type = user.cell(r.type);
    if (type == "extensions") reads.row(followed_extensions, user.cell(r.id).to_int());
    out += "{\"id\":\"";
    append_integer(out, account);
    append_json_member(out, "\",\"name\":", r.names.name(account));
    out += ",\"displayname\":";
    r.display_names.append_json(out, account);
    append_json_member(out, ",\"usertype\":", type);
    append_json_member(out, ",\"dom\":", user.cell(r.domain));
    out += '}';
}

// Every account of every domain, from the pieces kept for the list
// (rest/kept_pieces.h).
void answer_accounts(http_request& c) {
    std::optional<system_list_reader> reader;
    auto piece = [&](piece_store& store, int32_t account) -> const kept_piece& {
        return store.piece(account, [&](row_reads& reads, str& out) {
            if (!reader) reader.emplace();
            append_account(out, *reader, account, reads);
        });
    };
    answer_kept_pieces(
        c, piece_list_kind::system_users, 0, str(), account_rows, str(), "application/json",
        [&](piece_store& store, pieced_answer& answer) {
            const db_table& users = memory_table(table_id::users);
            std::vector<answer_member> members;
            members.reserve(users.row_count());
            for (int account = users.first(); account > 0; account = users.next(account))
                members.push_back({account, &piece(store, account)});
            answer.send(c, "application/json", str("["), members, ",", str("]"), store);
        },
        piece);
}

}  // namespace

void rest_system_users(http_request& c, const str& method, const str&) {
    if (method == "GET") return answer_accounts(c);
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported method for /rest/system/users.");
    rest_answer_not_found(c);
}
