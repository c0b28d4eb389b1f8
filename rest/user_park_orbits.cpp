/*
 * Builds one JSON array of orbits from the in-memory tables and stores nothing. The handler walks
 * the enabled orbit accounts of the user's domain, passes over those the user has no right to
 * watch, and has a helper collect the live legs of the calls on each remaining orbit. An orbit
 * without calls still appears, with an empty list.
 */
#include "rest/user_park_orbits.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/watch_permissions.h"
#include "core/clock.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// One item per leg of the parked calls that has not ended.
void parked_calls(int32_t orbit, uint64_t now, std::vector<str>& items) {
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    for (int32_t cobj : cobjs.select2(str("iu"), str(orbit, 0), str("nolog"), str())) {
        // The difference is made signed before the division, so a start time slightly ahead of the
        // clock gives zero or a small negative age instead of a huge one. The division drops the
        // fraction: 61900 ms gives 61.
        const int64_t age = static_cast<int64_t>(now - parse_seconds_ms(cobjs.get(cobj, str("ss")))) / 1000;
        for (int32_t leg : legs.select(str("ref"), str(cobj, 0))) {
            if (legs.get(leg, str("state")) == "terminated") continue;
            // The values come from the call's row, not the leg's, so two live legs give two equal
            // items.
            items.push_back(str("{\"callerid\":%j,\"from\":%j,\"to\":%j,\"duration\":%d,\"owner\":%j}",
                                format_arg_str(cobjs.get(cobj, str("i3"))), format_arg_str(cobjs.get(cobj, str("from"))),
                                format_arg_str(cobjs.get(cobj, str("to"))), format_arg_int64(age),
                                format_arg_str(account_name(cobjs.get(cobj, str("ia")).to_int()))));
        }
    }
}

}  // namespace

void rest_user_orbits(http_request& c, int32_t account, const str& method, const str&) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    const int32_t domain = account_domain(account);
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for park orbits");
        return rest_answer_not_found(c);
    }
    // One clock reading serves every orbit, so the ages in one answer agree.
    const uint64_t now = now_ms();
    std::vector<str> orbits;
    for (int32_t orbit : select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("orbits"))) {
        if (!has_blf_permission(orbit, account)) continue;
        std::vector<str> calls;
        parked_calls(orbit, now, calls);
        orbits.push_back(str("{\"name\":%j,\"display\":%j,\"calls\":%j}", format_arg_str(account_name(orbit)),
                             format_arg_str(account_display_name(orbit)), format_arg_list(calls)));
    }
    rest_answer_json(c, str("%j", format_arg_list(orbits)));
}
