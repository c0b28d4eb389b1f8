/*
 * Reports one place that still refers to a dial plan, searching domains, room plans, users, agent
 * groups and trunks in that order and stopping at the first hit; an empty text means none was
 * found.
 */
#include "trunks/dial_plan_usage.h"

#include "accounts/account_names.h"
#include "core/decimal.h"
#include "core/format.h"
#include "db/schema.h"

str dial_plan_usage(int32_t plan) {
    // The referring columns are searched by text, so the id is compared in decimal form.
    str id = decimal(plan);
    db_table& domains = memory_table(table_id::domains);
    if (int domain = domains.find(str("default_dialplan"), id))
        return str("domain %s", format_arg_str(domain_name(domain)));
    int rooms = domains.find(str("roomdp0"), id);
    if (!rooms) rooms = domains.find(str("roomdp1"), id);
    if (rooms) return str("rooms %s", format_arg_str(domain_name(rooms)));
    db_table& users = memory_table(table_id::users);
    if (int account = users.find(str("dial_plan"), id)) return str("user %s", format_arg_str(account_address(account)));
    // A row whose account cannot be found is passed over, and the search goes on.
    for (int acd : memory_table(table_id::acds).select(str("callback_dialplan"), id))
        if (int account = users.find2(str("type"), str("acds"), str("id"), decimal(acd)))
            return str("acd %s", format_arg_str(account_address(account)));
    if (int trunk = memory_table(table_id::trunks).find(str("dialplan"), id))
        return str("trunk %s", format_arg_str(memory_table(table_id::trunks).get(trunk, str("name"))));
    return str();
}
