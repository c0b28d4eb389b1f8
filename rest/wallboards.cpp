/*
 * Builds live boards of agent groups for an administrator or a user, and the list of groups a user
 * can pick from. Both board requests come down to a set of group ids and a time zone, which
 * board() turns into the day's window and the JSON. Access is checked before the method.
 */
#include "rest/wallboards.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/permission_checks.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_live_views.h"
#include "core/clock.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

void refuse(http_request& c) { c.send_response_cacheable(403, str("Permission Denied"), str(), str()); }

// One rule for the list and for named boards, so a board cannot be opened by name for a group that
// the list would hold back.
bool group_visible(int32_t account, int32_t group) {
    return acd_has_agent(account, group) || has_permission_on(account, group, str(permission_word::acd));
}

str board(int32_t domain, const id_set& groups, const str& zone) {
    // The clock is read once, so the date, the window and the board agree even when midnight
    // passes during the call.
    uint64_t now = now_ms();
    wallboard_day day = wallboard_day_at(now, zone);
    return acd_wallboard_json(domain, groups, day.date, now, day.from, day.to);
}

str wallboard_groups(int32_t account) {
    int32_t domain = account_domain(account);
    std::vector<str> items;
    for (int32_t group : memory_table(table_id::users).select2(str("domain"), str(domain, 0), str("type"), str("acds")))
        if (group_visible(account, group))
            items.push_back(str("{\"display\":%j,\"name\":%j}", format_arg_str(acd_column(group, "display")),
                                format_arg_str(account_name(group))));
    return str("[%s]", format_arg_str(join(items, ',')));
}

}  // namespace

wallboard_day wallboard_day_at(uint64_t now, const str& zone) {
    int32_t year = 0, month = 0, day = 0;
    // Takes seconds and fills in year, month and day, which the return line needs. The window adds
    // 86,400,000 ms: a midnight of 1,700,000,000,000 would end at 1,700,086,400,000.
    uint64_t midnight = local_day_start(static_cast<uint32_t>(now / 1000), zone, year, month, day);
    return {str("%04d%02d%02d", format_arg_int(year), format_arg_int(month), format_arg_int(day)), midnight,
            midnight + 86400 * 1000};
}

void rest_acd_wallboard(http_request& c, int32_t group, const str& method) {
    int32_t domain = account_domain(group);
    if (!rest_is_domain_admin(c, domain)) return refuse(c);
    if (method != "GET") return rest_answer_unsupported(c, "REST: Unsupported call");
    rest_answer_json(c, board(domain, id_set(group), account_timezone_in_domain(domain, group)));
}

void rest_user_wallboard(http_request& c, int32_t account, const str& method, const str& names, const str&) {
    if (!rest_is_user(c, account)) return refuse(c);
    if (method != "GET") return rest_answer_unsupported(c, "REST: Unsupported call for domain admins");
    if (names.empty()) return rest_answer_json(c, wallboard_groups(account));
    int32_t domain = account_domain(account);
    id_set groups;
    for (const str& name : split(names, ',')) {
        // An empty piece, as between the commas of "a,,b", becomes id 0 without a lookup. Names
        // that fail the next test are dropped silently while the others still count.
        int32_t group = name.empty() ? 0 : find_account(domain, name);
        if (account_is_acd(group) && group_visible(account, group)) groups.insert(group);
    }
    if (groups.empty()) return rest_answer_unsupported(c, "REST: Unsupported call for domain admins");
    rest_answer_json(c, board(domain, groups, account_timezone_in_domain(domain, account)));
}
