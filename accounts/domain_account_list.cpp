#include "accounts/domain_account_list.h"

#include "accounts/account_names.h"
#include "accounts/listing_services.h"
#include "accounts/password_rules.h"
#include "calls/call_account_services.h"
#include "calls/dial_plan_selection.h"
#include "core/clock.h"
#include "core/decimal.h"
#include "core/format.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {
db_table& table(table_id id) { return memory_table(id); }

str alias_list(int32_t account) {
    const db_table& aliases = table(table_id::user_alias);
    str out;
    for (int alias : aliases.select(str("user"), decimal(account))) {
        if (!out.empty()) out += str(",");
        out += str("%j", format_arg_str(aliases.get(alias, str("name"))));
    }
    return out;
}

str head(int32_t account) {
    const db_table& users = table(table_id::users);
    return str("{\"id\":%j,\"account\":%j,\"alias\":[%s],\"ani\":%j,\"type\":%j,\"disabled\":%j,\"visible\":%j,"
               "\"name\":%j",
               format_arg_int(account), format_arg_str(account_name(account)), format_arg_str(alias_list(account)),
               format_arg_str(users.get(account, str("ani"))), format_arg_str(users.get(account, str("type"))),
               format_arg_str(users.get(account, str("disabled"))),
               format_arg_str(users.get(account, str("visible"))), format_arg_str(account_display_name(account)));
}

// Whole seconds, to the nearest, until the plug-and-play window closes.
int32_t pnp_seconds(const str& open, uint64_t now) {
    uint64_t end = hex_to_u64(open);
    if (end <= now) return 0;
    return static_cast<int32_t>((end - now + 500000000) / 1000000000);
}

str extension_members(int32_t account, int32_t row, uint64_t now, int32_t default_plan) {
    const db_table& ext = table(table_id::extensions);
    auto cell = [&](const char* column) { return ext.get(row, str(column)); };
    str out = extension_place_members(account, row, now, default_plan);
    out += str(",\"regs\":%j,\"cell\":%j,\"callin\":%j,\"email\":%j,\"dnd\":%j,\"cfa\":%j,\"last\":%j,\"vm\":%j",
               format_arg_int(extension_binding_count(account)), format_arg_str(cell("cell_dis")),
               format_arg_str(cell("cell_in")), format_arg_str(cell("email_address")),
               format_arg_bool(listed_extension_in_dnd(account)), format_arg_str(cell("cfa")),
               format_arg_str(cell("lastcall")), format_arg_str(cell("vm_indicator")));
    return out + weak_credential_members(row);
}
}  // namespace

str extension_place_members(int32_t account, int32_t row, uint64_t now, int32_t default_plan) {
    const db_table& ext = table(table_id::extensions);
    const db_table& users = table(table_id::users);
    auto cell = [&](const char* column) { return ext.get(row, str(column)); };
    str out(",\"pnp\":%j", format_arg_int(pnp_seconds(cell("pnp_open"), now)));
    out += str(",\"position\":%j,\"department\":%j,\"building\":%j,\"euse\":%j", format_arg_str(cell("position")),
               format_arg_str(users.get(account, str("department"))),
               format_arg_str(users.get(account, str("building"))), format_arg_str(cell("euse")));
    if (cell("euse") == "hotel")
        out += str(",\"checkedin\":%j,\"accesslevel\":%j", format_arg_str(cell("checked_in")),
                   format_arg_str(cell("access_level")));
    int32_t plan = select_dial_plan(account);
    if (plan != 0 && plan != default_plan)
        out += str(",\"dialplan\":%j", format_arg_str(table(table_id::dial_plan).get(plan, str("name"))));
    return out;
}

int32_t extension_binding_count(int32_t account) {
    return table(table_id::registrations).count(str("tuser"), decimal(account), str("event"), str());
}

str weak_credential_members(int32_t row) {
    const db_table& ext = table(table_id::extensions);
    auto cell = [&](const char* column) { return ext.get(row, str(column)); };
    str out;
    if (!password_strength(cell("password"))) out += str(",\"secure_sip_pass\":false");
    if (!password_strength(cell("web_pass"))) out += str(",\"secure_web_pass\":false");
    if (!cell("mb_pin").empty() && !pin_strength(cell("mb_pin"))) out += str(",\"secure_pin\":false");
    return out;
}

str domain_account_list(int32_t domain, const str& kind) {
    const db_table& users = table(table_id::users);
    str out("{\"action\":\"domain-list\",\"accounts\":[");
    uint64_t now = clock_ns();
    int32_t default_plan = table(table_id::domains).get(domain, str("default_dialplan")).to_int();
    bool first = true;
    for (int account : users.select(str("domain"), decimal(domain))) {
        if (!kind.empty() && users.get(account, str("type")) != kind) continue;
        if (!first) out += str(",\r\n");
        first = false;
        out += head(account);
        if (kind == "extensions")
            out += extension_members(account, users.get(account, str("id")).to_int(), now, default_plan);
        else if (kind == "srvflags")
            out += str(",\"state\":%j", format_arg_str(call_srvflag_state(account)));
        out += str("}");
    }
    out += str("],\"change\":%j}", format_arg_str(ctrl_read_registry(setting_ac_dom_admin)));
    return out;
}
