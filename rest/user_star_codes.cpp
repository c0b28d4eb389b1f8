#include "rest/user_star_codes.h"

#include <vector>

#include "accounts/account_names.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// The columns of "domains" that hold star codes, in the order of the answer.
constexpr const char* star_code_columns[] = {
    "code_park",         "code_retrieve",     "code_pickup",       "code_connect",   "code_return",
    "code_redial",       "code_cfr",          "code_cfaa",         "code_cfae",      "code_cfad",
    "code_cfat",         "code_cfbe",         "code_cfbd",         "code_cfne",      "code_cfnd",
    "code_bcide",        "code_bcidd",        "code_banoe",        "code_banod",     "code_dnde",
    "code_dndd",         "code_dndt",         "code_roomcleaned",  "code_agent_login", "code_agent_logout",
    "code_agent_toggle", "code_play_recs",    "code_clrvm",        "code_intercom",  "code_govm",
    "code_rec",          "code_transfer",     "code_conf",         "code_trace",     "code_vme",
    "code_vmd",          "code_barge",        "code_listen",       "code_teach",     "code_mixin",
    "code_white",        "code_black",        "code_dnc",          "code_page",      "code_seize",
    "code_unseize",      "code_readvm",       "code_callcell",     "code_wakeup",    "code_credit",
    "code_cleanup",      "code_c1",           "code_c2",           "code_c3",        "code_cm",
    "code_sa",           "record_start",      "record_end",        "park_call",      "end_call",
    "code_ob",           "code_echo",
};
static_assert(std::size(star_code_columns) == 62);

}  // namespace

void rest_user_starcodes(http_request& c, int32_t account, const str& method) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for star codes");
        return rest_answer_not_found(c);
    }
    const db_table& domains = memory_table(table_id::domains);
    const int32_t domain = account_domain(account);
    std::vector<str> members;
    for (const char* column : star_code_columns)
        members.push_back(str("%j:%j", format_arg_str(str(column)), format_arg_str(domains.get(domain, str(column)))));
    rest_answer_json(c, str("{%s}", format_arg_str(join(members, ','))));
}
