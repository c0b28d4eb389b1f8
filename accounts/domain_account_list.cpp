#include "accounts/domain_account_list.h"

#include <unordered_map>

#include "accounts/account_names.h"
#include "accounts/listing_services.h"
#include "accounts/password_rules.h"
#include "calls/call_account_services.h"
#include "calls/dial_plan_selection.h"
#include "core/clock.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/no_destroy.h"
#include "db/row_reads.h"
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

// The weak-credential members of each extension row with the secrets and
// the policy they were scored for: a secret is scored once after it was
// written, not each time a list shows its extension (the values are kept
// in memory only, as the table keeps them).
struct scored_secrets {
    str password, web_pass, pin, policy, members;
    bool scored = false;
};

std::unordered_map<int32_t, scored_secrets>& scored_rows() {
    static no_destroy<std::unordered_map<int32_t, scored_secrets>> rows;
    return rows.value;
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
    const str& password = ext.cell(row, str("password"));
    const str& web_pass = ext.cell(row, str("web_pass"));
    const str& pin = ext.cell(row, str("mb_pin"));
    const str policy = ctrl_read_registry(setting_password_policy);
    scored_secrets& scored = scored_rows()[row];
    if (scored.scored && scored.password == password && scored.web_pass == web_pass && scored.pin == pin &&
        scored.policy == policy)
        return scored.members;
    str out;
    if (!password_strength(password)) out += str(",\"secure_sip_pass\":false");
    if (!password_strength(web_pass)) out += str(",\"secure_web_pass\":false");
    if (!pin.empty() && !pin_strength(pin)) out += str(",\"secure_pin\":false");
    scored = scored_secrets{password, web_pass, pin, policy, out, true};
    return out;
}

str domain_account_list_head() { return str("{\"action\":\"domain-list\",\"accounts\":["); }

str domain_account_list_tail() {
    return str("],\"change\":%j}", format_arg_str(ctrl_read_registry(setting_ac_dom_admin)));
}

std::vector<int32_t> domain_account_list_members(int32_t domain, const str& kind) {
    const db_table& users = table(table_id::users);
    const id_set accounts = kind.empty() ? users.select(str("domain"), decimal(domain))
                                         : users.select2(str("domain"), decimal(domain), str("type"), kind);
    std::vector<int32_t> members;
    members.reserve(static_cast<size_t>(accounts.size()));
    for (int32_t account : accounts) members.push_back(account);
    return members;
}

void append_domain_list_account(str& out, int32_t account, const str& kind, uint64_t now, int32_t default_plan,
                                row_reads& reads) {
    const db_table& users = table(table_id::users);
    reads.row(followed_users, account);
    const bool extension = users.get(account, str("type")) == "extensions";
    const int32_t row = users.get(account, str("id")).to_int();
    if (extension) reads.row(followed_extensions, row);
    out += head(account);
    if (kind == "extensions") {
        const db_table& ext = table(table_id::extensions);
        reads.rows_where(followed_registrations, table(table_id::registrations).column_index(str("tuser")),
                         decimal(account));
        // The plug-and-play window counts down; an agent group's dial plan
        // is read from the group's rows.
        if (hex_to_u64(ext.get(row, str("pnp_open"))) > now || ext.get(row, str("use_acd_dp")) == "true")
            reads.made_each_time();
        out += extension_members(account, row, now, default_plan);
    } else if (kind == "srvflags") {
        reads.made_each_time();  // a flag on a schedule follows the clock
        out += str(",\"state\":%j", format_arg_str(call_srvflag_state(account)));
    }
    out += '}';
}

str domain_account_list(int32_t domain, const str& kind) {
    const uint64_t now = clock_ns();
    const int32_t default_plan = table(table_id::domains).get(domain, str("default_dialplan")).to_int();
    std::vector<db_table*> followed;
    for (table_id id : account_state_rows) followed.push_back(&table(id));
    str out = domain_account_list_head();
    bool first = true;
    row_reads reads;
    for (int32_t account : domain_account_list_members(domain, kind)) {
        if (!first) out += domain_account_list_separator;
        first = false;
        reads.start(followed);
        append_domain_list_account(out, account, kind, now, default_plan, reads);
    }
    out += domain_account_list_tail();
    return out;
}
