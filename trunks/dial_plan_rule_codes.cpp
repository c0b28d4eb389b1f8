/*
 * Finds the code mode for a dialled number by walking the same ordered rules as the real routing,
 * but without judging trunks or building a destination. The account first yields its domain, the
 * local form of the number and the governing plan; each rule is then filtered by CO line and
 * service flag and tested for a match. The agent plan lookup is one source of that plan and can
 * also be called by itself.
 */
#include "trunks/dial_plan_rule_codes.h"

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "calls/call_account_services.h"
#include "core/format.h"
#include "core/log.h"
#include "core/regex.h"
#include "db/schema.h"
#include "trunks/dial_patterns.h"
#include "trunks/dial_plan.h"

namespace {

str rule_column(table_id table, int32_t id, const char* name) { return memory_table(table).get(id, str(name)); }

// The plan that governs the account's numbers for this lookup.
int32_t rule_code_plan(int32_t account, int32_t domain) {
    int32_t group = rule_column(table_id::users, account, "acdani").to_int();
    // Both are needed: the setting switched on and a group in "acdani"; otherwise the user's own
    // plan counts.
    if (get_account_setting(account, str("use_acd_dp")) == "true" && group != 0)
        return agent_dial_plan(account, group, domain);
    int32_t plan = rule_column(table_id::users, account, "dial_plan").to_int();
    // The domain's default steps in when the user's plan is unset or its row no longer exists.
    if (!memory_table(table_id::dial_plan).exists(plan) && memory_table(table_id::domains).exists(domain))
        plan = rule_column(table_id::domains, domain, "default_dialplan").to_int();
    return plan;
}

// Whether the rule's pattern matches the number: a simple pattern by the
// simple match, any other as "^(pattern)@.*" on "number@domain".
bool rule_matches(int32_t domain, int32_t rule, const str& number, const str& domain_text) {
    str pattern = rule_column(table_id::dial_plan_entry, rule, "pattern");
    bool simple = false;
    str matched;
    simple_match(domain, pattern, number, simple, matched);
    if (simple) return !matched.empty();
    str action = rule_column(table_id::dial_plan_entry, rule, "trunk");
    str replacement = rule_column(table_id::dial_plan_entry, rule, "replacement");
    if (action.is_integer() || action == "*") replacement = uri_template(replacement);
    // The result is only tested for being empty, so an empty replacement would make a matching
    // rule look like a miss.
    if (replacement.empty()) replacement = str("*");
    // The pattern must cover the whole number up to the "@": "9(1|2)" accepts 91 but not 912. The
    // added parentheses become group 1, so the pattern's own groups move up by one.
    str anchored("^(%s)@.*", format_arg_str(pattern));
    str expression("!%s!%s!i", format_arg_str(anchored), format_arg_str(replacement));
    str text("%s@%s", format_arg_str(number), format_arg_str(domain_text));
    return !regex_apply_with_table(text, expression, replacement_table()).empty();
}

}  // namespace

int32_t agent_dial_plan(int32_t agent, int32_t group, int32_t domain) {
    if (group == 0) return 0;
    str plan = rule_column(table_id::users, group, "dial_plan");
    if (!plan.empty()) {
        log_domain_message(log_category::app, 5, domain, "Agent %s using ACD %s dialplan",
                           format_arg_str(account_name(agent)), format_arg_str(account_name(group)));
        return plan.to_int();
    }
    log_domain_message(log_category::app, 5, domain, "Agent %s on ACD %s trying to use domain default dialplan",
                       format_arg_str(account_name(agent)), format_arg_str(account_name(group)));
    int32_t fallback = rule_column(table_id::domains, domain, "default_dialplan").to_int();
    if (fallback == 0)
        log_domain_message(log_category::app, 5, domain, "Domain %s does not have dialplan set",
                           format_arg_str(domain_name(domain)));
    return fallback;
}

str dial_plan_rule_code(int32_t account, const str& number, int32_t co_line) {
    int32_t domain = account_domain(account);
    str local = call_to_local_number(domain, number);
    int32_t plan = rule_code_plan(account, domain);
    if (!memory_table(table_id::dial_plan).exists(plan)) return str();
    int32_t line_trunk = co_line != 0 ? rule_column(table_id::colines, co_line, "trunk").to_int() : 0;
    str domain_text = domain_name(domain);
    for (int32_t rule : dial_plan_rules(plan)) {
        int32_t trunk = rule_column(table_id::dial_plan_entry, rule, "trunk").to_int();
        // Applies only when both sides name a trunk; without a CO line, or for a rule whose trunk
        // value is 0, nothing is passed over here.
        if (trunk != 0 && line_trunk != 0 && trunk != line_trunk) continue;
        if (service_flag_skips_rule(domain, rule)) continue;
        // The first match decides even if its "cmc" is empty; later rules are not asked.
        if (rule_matches(domain, rule, local, domain_text)) return rule_column(table_id::dial_plan_entry, rule, "cmc");
    }
    return str();
}
