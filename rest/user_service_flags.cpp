/*
 * Lets a user list the service flags of the own domain and switch one by hand. A POST goes through
 * a chain of checks before the state is changed and answers a bare true or false; a GET selects
 * the enabled flags, puts them in name order, cuts out a page and formats each flag for the asking
 * user. The right to switch is checked in both paths, so what a listing shows is not what protects
 * the write.
 */
#include "rest/user_service_flags.h"


#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/service_flags/service_flag_schedules.h"
#include "apps/service_flags/service_flag_switching.h"
#include "core/json.h"
#include "core/log.h"
#include "rest/name_order.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

str flag_item(int32_t user, const str& name, int32_t flag) {
    const str mode = get_account_setting(flag, str("mode"));
    return str("{\"name\":%j,\"display\":%j,\"mode\":%j,\"change\":%j,\"state\":%j}", format_arg_str(name),
               format_arg_str(account_display_name(flag)), format_arg_str(mode),
               format_arg_bool(mode != "clock" && srvflag_may_switch(flag, user)),
               format_arg_bool(srvflag_state(flag) == "true"));
}

bool switch_flag(int32_t user, const str& query, const str& body) {
    str name;
    get_query_param(query, str("name"), name);
    const int32_t flag = find_account(account_domain(user), name);
    // The kind is tested first, so the right to switch is asked only of an account that is a
    // service flag.
    if (!account_is_service_flag(flag) || !srvflag_may_switch(flag, user)) return false;
    const json_value request(body);
    // The state must be a JSON string: {"state":"true"} goes on, while {"state":true} is answered
    // with false.
    if (!request.has_string(str("state"))) return false;
    return srvflag_set_state(flag, request.get_string(str("state")));
}

}  // namespace

void rest_user_srvflags(http_request& c, int32_t account, const str& method, const str& query, const str& body) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    if (method == "POST") return rest_answer_json(c, str(switch_flag(account, query, body) ? "true" : "false"));
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for service flags");
        return rest_answer_not_found(c);
    }
    const id_set ids =
        select_enabled_accounts2(str("domain"), str(account_domain(account), 0), str("type"), str("srvflags"));
    rest_page_names names;
    int32_t page = 0, size = 0;
    // True means that only the count was asked for; it is then in `size` and no flag is formatted.
    if (rest_list_page(query, ids, names, page, size)) return rest_answer_json(c, str(size, 0));
    rest_answer_json(c, rest_page_items(names, page, size,
                                        [&](const str& name, int32_t flag) { return flag_item(account, name, flag); }));
    name_order_answered();
}
