// The dial plan, trunk and registration forms (see the header).
#include "web/classic/dial_plan_forms.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "core/clock.h"
#include "core/csv_text.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/resource_usage.h"
#include "trunks/dial_plan.h"
#include "trunks/trunk_settings_text.h"
#include "web/classic/form_permissions.h"
#include "web/http/request_params.h"
#include "web/http/web_sessions.h"

namespace {
// Writes the posted dial plan, trunk and registration forms into the in-memory tables after
// comparing each target with the session's domain; a target that fails is logged and left
// unchanged. Saving a dial plan updates its name and global flag, then either goes through the
// form's rule groups or replaces all rules from a CSV text. Both ways fill a rule_fields and store
// it with write_rule, using new_rule when a fresh row is needed.
str property(const http_session& s, const char* name) { return form_value(s.properties, name); }

// Whether the plan row exists and belongs to the domain.
bool plan_in_domain(int32_t plan, const str& domain) {
    db_table& plans = memory_table(table_id::dial_plan);
    return plan > 0 && plans.exists(plan) && plans.get(plan, str("domain")) == domain;
}

// Whether a domain's rule may send calls to the trunk row: its own, or
// another domain's that is not kept to that domain.
bool trunk_usable(int32_t trunk, const str& domain) {
    db_table& trunks = memory_table(table_id::trunks);
    if (trunk <= 0 || !trunks.exists(trunk)) return false;
    // Only the exact text "false" keeps a trunk to its domain; an empty or other value leaves it
    // usable by all domains.
    return trunks.get(trunk, str("domain")) == domain || !(trunks.get(trunk, str("global")) == "false");
}

// The trunk value of a CSV record's trunk name: the name itself for "-",
// "+" and "*", else the id of the domain's trunk of that name, else of a
// usable trunk of another domain; "0" when there is none.
str csv_trunk_value(const str& name, const str& domain) {
    if (is_dial_plan_action_word(name)) return name;
    db_table& trunks = memory_table(table_id::trunks);
    // The domain's own trunk is looked for first, so a trunk of the same name elsewhere cannot
    // take its place. The wider search tries just the one row that find returns, and trunk_usable
    // then decides on it.
    int32_t trunk = trunks.find2(str("domain"), domain, str("name"), name);
    if (trunk == 0) trunk = trunks.find(str("name"), name);
    return trunk_usable(trunk, domain) ? str(trunk, 0) : str("0");
}

// One rule as it is stored. The trunk is an action word or a trunk's row id as text, never a trunk
// name. The sf value has already been through account_id_in_domain. The form gives cmc as "c", "p"
// or nothing, while the CSV passes its text unchanged.
struct rule_fields {
    str preference, trunk, cmc, pattern, replacement, sf, dis;
};

void write_rule(int32_t entry, const rule_fields& r) {
    db_table& entries = memory_table(table_id::dial_plan_entry);
    entries.set(entry, str("preference"), r.preference, db_write::none);
    entries.set(entry, str("trunk"), r.trunk, db_write::none);
    entries.set(entry, str("pattern"), r.pattern, db_write::none);
    entries.set(entry, str("replacement"), r.replacement, db_write::none);
    entries.set(entry, str("cmc"), r.cmc, db_write::none);
    entries.set(entry, str("dis"), r.dis, db_write::none);
    // This is the only write with notify and belongs at the end, when the rule is complete; a new
    // field should be set above it.
    entries.set(entry, str("sf"), r.sf, db_write::notify);
}

int32_t new_rule(const str& plan) {
    db_table& entries = memory_table(table_id::dial_plan_entry);
    const int32_t entry = entries.new_row(false);
    // The "id" column of an entry holds the plan it belongs to, not the entry's own number.
    // save_rule_groups and the CSV import find a plan's rules by it.
    entries.set(entry, str("id"), plan, db_write::none);
    return entry;
}

str group_field(const std::map<str, str>& params, const char* prefix, int n) {
    return form_value(params, str("%s%d", format_arg_cstr(prefix), format_arg_int(n)));
}

// Tells a field that was posted empty from one that was not posted, which group_field cannot do.
bool group_has(const std::map<str, str>& params, const char* prefix, int n) {
    return params.contains(str("%s%d", format_arg_cstr(prefix), format_arg_int(n)));
}

// The rule groups of the form, for n = 0, 1, ... while "dpz"n is there.
void save_rule_groups(const std::map<str, str>& params, const str& plan, const str& domain) {
    db_table& entries = memory_table(table_id::dial_plan_entry);
    // The count stops at the first missing number: with dpz0, dpz1 and dpz3 posted, group 3 is not
    // read.
    for (int n = 0; group_has(params, "dpz", n); ++n) {
        const int32_t entry = group_field(params, "dpz", n).to_int();
        // The entry number comes from the form, so it is checked against the plan; otherwise a
        // request could change a rule of another plan. Zero stands for a new rule and has nothing
        // to check.
        if (entry != 0 && !(entries.get(entry, str("id")) == plan)) {
            log_domain_message(log_category::webserver, 2, domain.to_int(),
                               "Received inconsistent input for dial plan, not writing it");
            continue;
        }
        rule_fields r;
        r.preference = group_field(params, "dpa", n);
        r.trunk = group_field(params, "dpb", n);
        r.pattern = group_field(params, "dpc", n);
        r.replacement = group_field(params, "dpd", n);
        // Only the presence of these fields counts, not their values, and dpe wins when both are
        // posted.
        r.cmc = group_has(params, "dpe", n) ? str("c") : group_has(params, "dpf", n) ? str("p") : str();
        r.sf = account_id_in_domain(domain, group_field(params, "dpg", n));
        r.dis = group_field(params, "dph", n);
        // A complete group is written. An incomplete one deletes its existing rule, so clearing
        // the pattern is enough to remove a rule, and an incomplete new group is ignored.
        if (!r.trunk.empty() && !r.preference.empty() && !r.pattern.empty()) {
            // A trunk that this domain may not use skips the group, and an existing rule keeps its
            // stored values.
            if (!is_dial_plan_action_word(r.trunk) && !trunk_usable(r.trunk.to_int(), domain)) continue;
            write_rule(entry != 0 ? entry : new_rule(plan), r);
        } else if (entry != 0) {
            entries.delete_row(entry);
        }
    }
}

// The uploaded CSV: every rule of the plan goes, then each usable record
// becomes one.
void replace_rules_from_csv(str text, const str& plan, const str& domain) {
    // The old rules go before any record is read, so a text without a usable record leaves the
    // plan with no rules.
    memory_table(table_id::dial_plan_entry).delete_where(str("id"), plan);
    while (!text.empty()) {
        str record = csv_next_record(text);
        rule_fields r;
        // Each call takes the next field off the record, so the order of these calls is the column
        // order of the CSV. The record "10;-;;911;;;" gives preference "10", trunk "-", an empty
        // cmc and pattern "911".
        r.preference = csv_next_field(record, ';');
        const str trunk_name = csv_next_field(record, ';');
        r.cmc = csv_next_field(record, ';');
        r.pattern = csv_next_field(record, ';');
        r.replacement = csv_next_field(record, ';');
        r.sf = account_id_in_domain(domain, csv_next_field(record, ';'));
        r.dis = csv_next_field(record, ';');
        if (trunk_name.empty() || r.preference.empty() || r.pattern.empty()) continue;
        r.trunk = csv_trunk_value(trunk_name, domain);
        // A record whose trunk is unknown or not usable is dropped, and the import goes on with
        // the next one.
        if (r.trunk == "0") continue;
        write_rule(new_rule(plan), r);
    }
}
}  // namespace

void save_dial_plan_form(http_session& session, const std::map<str, str>& params, bool may_set_global) {
    int32_t plan = form_value(params, "dialplan").to_int();
    // The form's own plan number wins; the session's plan is used only when the form names none.
    if (plan == 0) plan = property(session, "dialplan").to_int();
    if (plan == 0) {
        log_message(log_category::webserver, 2,
                    "Could not save dial plan because some issue in the session. Please try it later...");
        return;
    }
    const str domain = property(session, "domain");
    // The name and the global flag go to the plan found above, the rules to this one. The two can
    // differ, so both are checked before anything is written.
    const str rules_plan = property(session, "dialplan");
    // The rules go to the session's plan, which must be the domain's too.
    if (!plan_in_domain(plan, domain) || (!rules_plan.empty() && !plan_in_domain(rules_plan.to_int(), domain))) {
        log_domain_message(log_category::webserver, 2, domain.to_int(),
                           "Could not save dial plan because it affects another domain");
        return;
    }
    db_table& plans = memory_table(table_id::dial_plan);
    const str name = form_value(params, "name"), global = form_value(params, "global");
    // An empty name means leave it as it is, so the form cannot clear a plan's name.
    if (!name.empty()) plans.set(plan, str("name"), name, db_write::none);
    if (!global.empty() && may_set_global) plans.set(plan, str("global"), global, db_write::none);
    // The row is written once after both changes, under the same conditions as the two sets above;
    // a further field would have to be added here too.
    if (!name.empty() || (!global.empty() && may_set_global)) plans.write_row(plan, true);
    // Without a plan in the session the rules stay as they are, although the name may just have
    // been saved.
    if (rules_plan.empty()) return;
    const str csv = form_value(params, "csv");
    // A CSV text takes precedence: the rule groups posted in the same form are then not looked at.
    if (csv.empty())
        save_rule_groups(params, rules_plan, domain);
    else
        replace_rules_from_csv(csv, rules_plan, domain);
}

void save_trunk_form(http_session& session, const std::map<str, str>& params) {
    const int32_t trunk = form_value(params, "trunk").to_int();
    const str domain = property(session, "domain");
    db_table& trunks = memory_table(table_id::trunks);
    // The trunk must belong to the domain itself. Being usable by it, as trunk_usable tests for
    // rules, is not enough to edit it.
    if (trunk <= 0 || !trunks.exists(trunk) || !(trunks.get(trunk, str("domain")) == domain)) {
        log_domain_message(log_category::webserver, 2, domain.to_int(),
                           "Could not save trunk because it affects another domain");
        return;
    }
    import_trunk_settings(trunk, form_value(params, "text"), &session);
}

void add_static_registration(http_session& session, const str& contact, const str& event) {
    const int32_t domain = property(session, "domain").to_int();
    if (domain <= 0 || !memory_table(table_id::domains).exists(domain)) {
        log_domain_message(log_category::webserver, 1, domain, "Add Registration: Domain %d does not exist",
                           format_arg_int(domain));
        return;
    }
    const int32_t account = property(session, "id").to_int();
    // The session's account must be in the session's domain, since the row below stores both
    // numbers side by side.
    if (account <= 0 || memory_table(table_id::users).get(account, str("domain")).to_int() != domain) {
        log_domain_message(log_category::webserver, 1, domain, "Add Registration: User %d is not in domain %d",
                           format_arg_int(account), format_arg_int(domain));
        return;
    }
    const str use = get_account_setting(account, str("euse"));
    // Accounts with one of these settings get no registration, and this return leaves no log line.
    if (use == "noreg" || use == "mailbox" || use == "app") return;
    db_table& regs = memory_table(table_id::registrations);
    const int32_t row = regs.new_row(false);
    const str name = account_name(account);
    regs.set(row, str("domain"), str(domain, 0), db_write::none);
    // The account stands on both sides: "from" and "to" hold its name, "fuser" and "tuser" its id.
    regs.set(row, str("from"), name, db_write::none);
    regs.set(row, str("to"), name, db_write::none);
    regs.set(row, str("fuser"), str(account, 0), db_write::none);
    regs.set(row, str("tuser"), str(account, 0), db_write::none);
    regs.set(row, str("contact"), contact, db_write::none);
    regs.set(row, str("event"), event.to_lower(), db_write::notify);
    // Only a row without an event counts as a registration in the usage figures; one with an event
    // is stored but not counted.
    if (event.empty()) usage_registration_added(clock_ns(), domain, account);
}
