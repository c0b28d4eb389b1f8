#include "rest/system_accounts.h"

#include <vector>

#include "accounts/account_names.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/kept_lists.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// Made from the tables and settings only: kept until they change
// (rest/kept_lists.h).
str account_list(int32_t) {
    db_table& users = memory_table(table_id::users);
    std::vector<str> items;
    for (int account = users.first(); account > 0; account = users.next(account))
        items.push_back(str(
            "{\"id\":%j,\"name\":%j,\"displayname\":%j,\"usertype\":%j,\"dom\":%j}", format_arg_str(decimal(account)),
            format_arg_str(account_name(account)), format_arg_str(account_display_name(account)),
            format_arg_str(users.get(account, str("type"))), format_arg_str(users.get(account, str("domain")))));
    return str("[%s]", format_arg_str(join(items, ',')));
}

}  // namespace

void rest_system_users(http_request& c, const str& method, const str&) {
    if (!rest_is_system_admin(c)) return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    if (method == "GET") return answer_kept_list(c, kept_list_kind::system_users, 0, account_list);
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported method for /rest/system/users.");
    rest_answer_not_found(c);
}
