// Login tokens (see the header).
#include "rest/login_tokens.h"

#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

db_table& tokens() { return memory_table(table_id::apptokens); }

// Counts the tokens left in place before a new one is added, so the total is one higher.
constexpr int kept_older_tokens = 3;

}  // namespace

str create_login_token(int32_t account, int32_t seconds) {
    id_set own = tokens().select(str("user"), str(account, 0));
    // The lowest id is taken as the oldest. With five rows two are deleted, three stay and the new
    // one is the fourth. The id also leaves the local set, because the loop counts that set.
    // Expiry plays no part, so a token that is still good can be dropped.
    while (static_cast<int>(own.size()) > kept_older_tokens) {
        const int32_t oldest = *own.begin();
        own.erase(oldest);
        tokens().delete_row(oldest);
    }
    const str token = random_alnum(10);
    // Signed 64-bit arithmetic keeps the product from overflowing; a negative sum is stored as 0
    // below and would otherwise turn into a time far ahead.
    const int64_t expires = static_cast<int64_t>(now_ms()) + static_cast<int64_t>(seconds) * 1000;
    const int32_t row = tokens().new_row(false);
    tokens().set(row, str("user"), str(account, 0), db_write::none);
    tokens().set(row, str("token"), token, db_write::none);
    // Only this last write notifies, when user and token are already in the row.
    tokens().set(row, str("expires"), format_seconds_ms(static_cast<uint64_t>(expires < 0 ? 0 : expires)),
                 db_write::notify);
    return token;
}

void rest_system_token(http_request& c, const str& method, const str&, const str& query) {
    str token;
    get_query_param(query, str("token"), token);
    if (method != "GET" || token.empty()) {
        log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for token");
        return rest_answer_not_found(c);
    }
    const int32_t row = tokens().find(str("token"), token);
    if (row == 0) {
        rest_count_failed_login(c, str());
        return rest_answer_json(c, str("{\"error\":\"notfound\"}"));
    }
    // Both values are read before the row goes, and the row goes before the expiry test, so an
    // expired token is used up too and a second try gets "notfound".
    const int32_t account = tokens().get(row, str("user")).to_int();
    const uint64_t expires = parse_seconds_ms(tokens().get(row, str("expires")));
    tokens().delete_row(row);
    // The moment of expiry itself counts as expired, so a lifetime of 0 gives a token that never
    // works.
    if (now_ms() >= expires) {
        log_message(log_category::webserver, 4, "REST: Token %s expired", format_arg_str(token));
        return rest_answer_json(c, str("{\"error\":\"expired\"}"));
    }
    rest_answer_secret_json(
        c, str("{\"domain\":%j,\"username\":%j,\"password\":%j}", format_arg_str(domain_name(account_domain(account))),
               format_arg_str(account_name(account)), format_arg_str(account_app_password(account))));
}
