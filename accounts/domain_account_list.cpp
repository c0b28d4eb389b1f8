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

void append_head(str& out, domain_list_reader& r, int32_t account, const str& number) {
    const extension_list_columns& c = r.columns;
    const db_row& user = c.users.row(account);
    out += "{\"id\":";
    out += number;
    append_json_member(out, ",\"account\":", r.names.name(account));
    out += ",\"alias\":[";
    r.aliases.append_json(out, number);
    append_json_member(out, "],\"ani\":", user.cell(c.ani));
    append_json_member(out, ",\"type\":", user.cell(c.type));
    append_json_member(out, ",\"disabled\":", user.cell(c.disabled));
    append_json_member(out, ",\"visible\":", user.cell(c.visible));
    out += ",\"name\":";
    r.display_names.append_json(out, account);
}

void append_extension_members(str& out, const domain_list_reader& r, int32_t account, int32_t row, uint64_t now,
                              int32_t default_plan) {
    const extension_list_columns& c = r.columns;
    append_extension_place_members(out, c, account, row, now, default_plan);
    const db_row& ext = c.ext.row(row);
    out += ",\"regs\":";
    append_integer(out, extension_binding_count(account));
    append_json_member(out, ",\"cell\":", ext.cell(c.cell_dis));
    append_json_member(out, ",\"callin\":", ext.cell(c.cell_in));
    append_json_member(out, ",\"email\":", ext.cell(c.email));
    out += listed_extension_in_dnd(account) ? ",\"dnd\":true,\"cfa\":" : ",\"dnd\":false,\"cfa\":";
    append_json_string(out, ext.cell(c.cfa));
    append_json_member(out, ",\"last\":", ext.cell(c.lastcall));
    append_json_member(out, ",\"vm\":", ext.cell(c.vm_indicator));
    append_weak_credential_members(out, c, row, r.password_policy);
}
}  // namespace

void append_extension_place_members(str& out, const extension_list_columns& c, int32_t account, int32_t row,
                                    uint64_t now, int32_t default_plan) {
    const db_row& ext = c.ext.row(row);
    const db_row& user = c.users.row(account);
    out += ",\"pnp\":";
    append_integer(out, pnp_seconds(ext.cell(c.pnp_open), now));
    append_json_member(out, ",\"position\":", ext.cell(c.position));
    append_json_member(out, ",\"department\":", user.cell(c.department));
    append_json_member(out, ",\"building\":", user.cell(c.building));
    append_json_member(out, ",\"euse\":", ext.cell(c.euse));
    if (ext.cell(c.euse) == "hotel") {
        append_json_member(out, ",\"checkedin\":", ext.cell(c.checked_in));
        append_json_member(out, ",\"accesslevel\":", ext.cell(c.access_level));
    }
    int32_t plan = select_dial_plan(account);
    if (plan != 0 && plan != default_plan) {
        append_json_member(out, ",\"dialplan\":", table(table_id::dial_plan).get(plan, str("name")));
    }
}

int32_t extension_binding_count(int32_t account) {
    return table(table_id::registrations).count(str("tuser"), decimal(account), str("event"), str());
}

void append_weak_credential_members(str& out, const extension_list_columns& c, int32_t row, const str& policy) {
    const db_row& ext = c.ext.row(row);
    const str& password = ext.cell(c.password);
    const str& web_pass = ext.cell(c.web_pass);
    const str& pin = ext.cell(c.mb_pin);
    scored_secrets& scored = scored_rows()[row];
    if (!(scored.scored && scored.password == password && scored.web_pass == web_pass && scored.pin == pin &&
          scored.policy == policy)) {
        str members;
        if (!password_strength(password)) members += ",\"secure_sip_pass\":false";
        if (!password_strength(web_pass)) members += ",\"secure_web_pass\":false";
        if (!pin.empty() && !pin_strength(pin)) members += ",\"secure_pin\":false";
        scored = scored_secrets{password, web_pass, pin, policy, members, true};
    }
    out += scored.members;
}

domain_list_reader::domain_list_reader() : password_policy(ctrl_read_registry(setting_password_policy)) {}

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

void append_domain_list_account(str& out, domain_list_reader& r, int32_t account, const str& kind, uint64_t now,
                                int32_t default_plan, row_reads& reads) {
    const extension_list_columns& c = r.columns;
    const str number(account, 0);
    reads.row(followed_users, account);
    const db_row& user = c.users.row(account);
    const bool extension = user.cell(c.type) == "extensions";
    const int32_t row = user.cell(c.id).to_int();
    if (extension) reads.row(followed_extensions, row);
    append_head(out, r, account, number);
    if (kind == "extensions") {
        const db_row& ext = c.ext.row(row);
        reads.rows_where(followed_registrations, r.registration_user, number);
        // The plug-and-play window counts down; an agent group's dial plan
        // is read from the group's rows.
        if (hex_to_u64(ext.cell(c.pnp_open)) > now || ext.cell(c.use_acd_dp) == "true") reads.made_each_time();
        append_extension_members(out, r, account, row, now, default_plan);
    } else if (kind == "srvflags") {
        reads.made_each_time();  // a flag on a schedule follows the clock
        append_json_member(out, ",\"state\":", call_srvflag_state(account));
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
    domain_list_reader reader;
    for (int32_t account : domain_account_list_members(domain, kind)) {
        if (!first) out += domain_account_list_separator;
        first = false;
        reads.start(followed);
        append_domain_list_account(out, reader, account, kind, now, default_plan, reads);
    }
    out += domain_account_list_tail();
    return out;
}
