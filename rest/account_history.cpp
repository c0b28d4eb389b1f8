/*
 * Answers the REST requests about one account's past: its change log, old password hashes and
 * provisioning files, along with the switch that opens it for plug-and-play. Each handler checks
 * the caller first, then the method, and touches stored data only after both have passed. Nothing
 * is kept between requests; the data lives in the change log table, the account's settings and the
 * provisioning history.
 */
#include "rest/account_history.h"

#include <climits>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "core/decimal.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "provisioning/pnp_history.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/classic/account_actions.h"
#include "web/http/request_author.h"
#include "web/http_request.h"

namespace {

void refuse(http_request& c) { c.send_response_cacheable(403, str("Permission Denied"), str(), str()); }

// The reason goes only to the log, under the account's domain; the caller sees a plain "not
// found".
void unsupported(http_request& c, int32_t account, const char* message) {
    log_domain_message(log_category::webserver, 4, account_domain(account), message);
    rest_answer_not_found(c);
}

// Digits, at most one '.' between digits.
bool decimal_number(const str& text) {
    // "12.5" passes; ".5" fails because no digit precedes the point, "5." fails at the final
    // check, and the empty text fails for want of a digit.
    int digits = 0, points = 0;
    char last = 0;
    for (char byte : text.view()) {
        if (byte == '.') {
            if (++points > 1 || digits == 0) return false;
        } else if (byte >= '0' && byte <= '9') {
            ++digits;
        } else {
            return false;
        }
        last = byte;
    }
    return digits > 0 && last != '.';
}

str change_log_json(int32_t account) {
    disk_table& log = disk_table_of(table_id::extlog);
    id_set rows;
    log.select_into(rows, str("u"), decimal(account));
    std::vector<str> items;
    for (int row : rows) {
        str time = log.get(row, str("t"));
        // The time goes in unquoted through %s, so a stored text that is no number would break the
        // whole JSON answer; hence the fallback to 0. The other three are quoted and escaped by
        // %j.
        items.push_back(str("{\"time\":%s,\"who\":%j,\"src\":%j,\"msg\":%j}",
                            format_arg_str(decimal_number(time) ? time : str("0")), format_arg_str(log.get(row, str("w"))),
                            format_arg_str(log.get(row, str("a"))), format_arg_str(log.get(row, str("m")))));
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

bool in_history(int32_t account, const str& pool, const str& hash) {
    // An empty hash must be turned away here, since an entry that begins with '/' would otherwise
    // match it.
    if (!(pool == "sip" || pool == "http") || hash.empty()) return false;
    str history = get_account_setting(account, str(pool == "sip" ? "sip_hist" : "web_hist"));
    for (const str& entry : split(history, ' ')) {
        int slash = entry.find_char('/');
        // Only the part before the first '/' is compared: the entry "ab12/77" matches the hash
        // "ab12", and so does a bare "ab12".
        if ((slash < 0 ? entry : entry.left(slash)) == hash) return true;
    }
    return false;
}

// The integer value of the text, held to the 32-bit bounds.
int32_t saturated_minutes(const str& text) {
    // Clamping keeps the sign: 3000000000 becomes 2147483647, where a plain cast would turn it
    // negative and so close the extension instead of opening it.
    int64_t value = text.to_int64();
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

void rest_user_log(http_request& c, int32_t account, const str& method) {
    if (!rest_is_user(c, account)) return refuse(c);
    if (method == "GET") return rest_answer_json(c, change_log_json(account));
    if (method == "DELETE") {
        disk_table_of(table_id::extlog).delete_where(str("u"), decimal(account));
        return rest_answer_json(c, str("true"));
    }
    unsupported(c, account, "REST: Unsupported call for domain admins");
}

void rest_user_pwhist(http_request& c, int32_t account, const str& method, const str& query) {
    if (!rest_is_user(c, account)) return refuse(c);
    if (!(method == "GET")) return unsupported(c, account, "REST: Unsupported call for password history");
    str pool, hash;
    get_query_params2(query, str("pool"), pool, str("hash"), hash);
    rest_answer_json(c, str(in_history(account, pool, hash) ? "true" : "false"));
}

void rest_user_pnp(http_request& c, int32_t account, const str& method, const str& body) {
    if (!rest_is_user(c, account)) return refuse(c);
    if (!(method == "POST")) return unsupported(c, account, "REST: Unsupported call for user admins");
    open_plug_and_play(account, saturated_minutes(json_value(body).get_string(str("minutes"))), request_author(c));
    rest_answer_json(c, str("true"));
}

void rest_user_generated(http_request& c, int32_t account, const str& method, const str&, const str& query) {
    if (!rest_is_domain_admin(c, account_domain(account))) return rest_answer_denied(c);
    if (!(method == "GET")) return unsupported(c, account, "REST: Unsupported call for domain userlist");
    str id, reset;
    get_query_params2(query, str("id"), id, str("reset"), reset);
    // Tested before "id", so a request with both clears the history. Any non-empty value counts,
    // even "0".
    if (!reset.empty()) {
        pnp_history_clear(account);
        return rest_answer_json(c, str("true"));
    }
    if (id.empty()) return rest_answer_json(c, pnp_history_json(account));
    c.send_response(200, str("Ok"), pnp_history_mime_type(account, id.to_int()), pnp_history_content(account, id.to_int()));
}
