/*
 * Walks a plan's rules in order and turns the first usable one into an outcome and, where it leads
 * somewhere, a destination. A rule is filtered by preference and service flag, its pattern is set
 * up as a simple match or an expression, and its action then selects the refusal, extension,
 * loopback or trunk branch. Each branch fills the replacement table before judging the rule, since
 * the result is built from it, and an empty result means no match. A caller whose route fails can
 * go on by passing the returned preference back as `start_preference`.
 */
#include "trunks/dial_plan.h"

#include <algorithm>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "calls/call_account_services.h"
#include "calls/co_line_legs.h"
#include "calls/incoming_call_services.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/sip_uri.h"
#include "trunks/dial_patterns.h"

namespace {

db_table& rules_table() { return memory_table(table_id::dial_plan_entry); }
db_table& trunks_table() { return memory_table(table_id::trunks); }
db_table& users_table() { return memory_table(table_id::users); }

str column(db_table& table, int32_t id, const char* name) { return table.get(id, str(name)); }

// What every rule kind shares: the rule's texts, the simple match and the
// regular expression built from them.
struct rule_view {
    int32_t preference = 0;
    str replacement;  // "*" for an empty one
    // Must start false, because `simple_match` only ever sets it; the walk therefore builds a
    // fresh `rule_view` for each rule.
    bool simple = false;
    str matched;      // of a simple pattern
    str match_text;   // number "@" domain name
    str expression;   // of a regular-expression rule
    str pattern;
};

// The rule's result under the table: the simple part chosen by `simple`, or
// the expression applied to the match text; logged first either way.
template <class F>
str judge(const rule_view& r, int32_t domain, const replacement_table& table, F&& simple_result) {
    log_domain_message(log_category::trunk, 9, domain, "Dialplan: Evaluating %s against %s",
                       format_arg_str(r.simple ? r.pattern : r.expression), format_arg_str(r.match_text));
    // The callback runs only for simple patterns, so `matched` plays no part in the result of an
    // expression rule.
    if (r.simple) return simple_result();
    return regex_apply_with_table(r.match_text, r.expression, table);
}

// The account a loopback URI names: the account of the alias equal to the
// user part's global form, else the user part in the domain of the host.
int32_t loopback_target(int32_t domain, const str& uri_text, str& global) {
    sip_uri uri(uri_text);
    // Written even when no account is found; on success the caller builds the destination from it.
    global = call_to_global_number(domain, uri.get_user());
    db_table& aliases = memory_table(table_id::user_alias);
    int32_t alias = aliases.find(str("name"), global);
    // An alias decides alone: once one is found, the host of the URI is not looked at.
    if (alias != 0) return column(aliases, alias, "user").to_int();
    int32_t target_domain = find_domain_exact(uri.host_lowercase());
    return target_domain != 0 ? find_account(target_domain, uri.get_user()) : 0;
}

// The CO line's name for a trunk rule: the given line's, else the line the
// CO-line choice would give the caller on this trunk (none taken here).
str co_line_name(int32_t trunk, int32_t line, int32_t account) {
    if (line == 0) {
        // The hook may be unset; the line then stays 0 and the name is empty. `line` is a by-value
        // parameter, so the chosen line reaches the caller only as a name.
        const auto allocate = incoming_calls().allocate_co_line;
        co_line_request request;
        request.trunk = trunk;
        request.excluded_type = str("i");
        request.user = account;
        if (allocate) allocate(request, line);
        if (line == 0) return str();
    }
    return account_name(co_line_account(line));
}

}  // namespace

std::vector<int32_t> dial_plan_rules(int32_t plan) {
    db_table& rules = rules_table();
    std::vector<std::pair<int32_t, int32_t>> order;
    for (int32_t id : rules.select(str("id"), str("%d", format_arg_int(plan))))
        if (column(rules, id, "dis") != "true") order.emplace_back(column(rules, id, "preference").to_int(), id);
    // Pairs sort by preference as a number, then by row id: (10, row 7), (9, row 8), (10, row 3)
    // gives rows 8, 3, 7, where a text sort would put "10" before "9".
    std::sort(order.begin(), order.end());
    std::vector<int32_t> ids;
    ids.reserve(order.size());
    for (const auto& entry : order) ids.push_back(entry.second);
    return ids;
}

bool service_flag_skips_rule(int32_t domain, int32_t rule) {
    str flag = column(rules_table(), rule, "sf");
    if (flag.empty()) return false;
    int32_t account = find_account(domain, flag);
    // The rule stays in force unless everything holds: a text that names no account, an account of
    // another kind or a flag in any state but "true" does not skip it.
    if (account == 0 || !account_is_service_flag(account) || call_srvflag_state(account) != "true") return false;
    log_domain_message(log_category::trunk, 7, domain, "Skip rule %d because of service flag %s",
                       format_arg_int(column(rules_table(), rule, "preference").to_int()),
                       format_arg_str(account_name(account)));
    return true;
}

void fill_replacement_table(replacement_table& table, int32_t domain, int32_t trunk, int32_t account) {
    str host;
    if (trunk != 0) {
        host = column(trunks_table(), trunk, "reg_registrar");
        if (host.empty()) host = column(trunks_table(), trunk, "outbound_proxy");
    }
    // All six keys are written on every call, blank where there is no value, so a reused table
    // keeps nothing from an earlier rule. Callers that want their own "r" or "c" must set it after
    // this call.
    table['r'] = host;
    table['c'] = str();
    table['d'] = domain_name(domain);
    db_table& users = users_table();
    table['x'] = account != 0 ? column(users, account, "param1") : str();
    table['y'] = account != 0 ? column(users, account, "param2") : str();
    table['z'] = account != 0 ? column(users, account, "param3") : str();
}

bool co_line_usable(int32_t trunk, int32_t co_line) {
    db_table& lines = memory_table(table_id::colines);
    if (!lines.exists(co_line) || column(lines, co_line, "trunk").to_int() != trunk) return false;
    str leg = column(lines, co_line, "leg");
    // An empty text and "0" both mean that no leg holds the line.
    return leg.empty() || leg == "0";
}

const char* dial_outcome_name(dial_outcome_kind kind) {
    switch (kind) {
        case dial_outcome_kind::routed: return "routed";
        case dial_outcome_kind::no_route: return "no route";
        case dial_outcome_kind::no_rate: return "no rate";
        case dial_outcome_kind::no_credit: return "no credit";
        case dial_outcome_kind::unreachable: return "unreachable";
        case dial_outcome_kind::to_extension: return "handed to an account of the domain";
        case dial_outcome_kind::forbidden: return "forbidden";
        case dial_outcome_kind::dnc_user: return "on the user's do-not-call list";
        case dial_outcome_kind::dnc_domain: return "on the domain's do-not-call list";
    }
    // Reached only by a value outside the enumerators, such as a number cast to the type.
    return "unknown";
}

bool is_dial_plan_action_word(const str& trunk) { return trunk == "-" || trunk == "+" || trunk == "*"; }

dial_outcome evaluate_dial_plan(const dial_plan_request& q, dial_plan_match& match) {
    match.trunk = 0;
    // Stays at the start value unless a trunk or loopback rule routes the call; refusals and
    // extension matches do not change it.
    match.preference = q.start_preference;
    match.loopback = false;
    db_table& plans = memory_table(table_id::dial_plan);
    if (!plans.exists(q.plan)) {
        if (q.account != 0)
            log_domain_message(log_category::trunk, 5, q.domain, "No dial plan for user %s available",
                               format_arg_str(account_name(q.account)));
        else
            log_domain_message(log_category::trunk, 5, q.domain, "No dial plan available");
        return {dial_outcome_kind::no_route, str()};
    }
    str plan_name = column(plans, q.plan, "name");
    str domain_text = domain_name(q.domain);
    db_table& rules = rules_table();
    db_table& trunks = trunks_table();
    for (int32_t id : dial_plan_rules(q.plan)) {
        rule_view r;
        r.preference = column(rules, id, "preference").to_int();
        // Strictly higher, so going on after a match also passes its equals: with rules at 10, 10
        // and 20, a match on the first 10 resumes at 20.
        if (r.preference <= q.start_preference) continue;
        if (service_flag_skips_rule(q.domain, id)) continue;
        str action = column(rules, id, "trunk");
        r.pattern = column(rules, id, "pattern");
        r.replacement = column(rules, id, "replacement");
        // The default is kept only in the view; the stored column stays empty, which matters for
        // the text of a refusal.
        if (r.replacement.empty()) r.replacement = str("*");
        simple_match(q.domain, r.pattern, q.number, r.simple, r.matched);
        r.match_text = str("%s@%s", format_arg_str(q.number), format_arg_str(domain_text));
        // Pattern "^0(.*)@.*" with replacement "*" becomes "!^0(.*)@.*!sip:\1@\r;user=phone!i";
        // for number 0123 the group takes 123, and the result is "sip:123@", the table's "r" and
        // ";user=phone".
        if (!r.simple)
            r.expression = str("!%s!%s!i", format_arg_str(r.pattern), format_arg_str(uri_template(r.replacement)));
        // Set before the rule is known to match, so after a walk without a route it can still hold
        // the trunk of a rule that was passed over. Read it only with a routed outcome that is not
        // loopback.
        match.trunk = action.to_int();
        replacement_table table;
        if (action == "-") {
            fill_replacement_table(table, q.domain, 0, q.account);
            // Only whether the result is empty counts here. A match ends the walk, so a refusal at
            // preference 10 keeps a trunk rule at 20 from being tried.
            if (judge(r, q.domain, table, [&] { return r.matched; }).empty()) continue;
            log_domain_message(log_category::trunk, 5, q.domain, "Dialplan %s: %s is not allowed",
                               format_arg_str(plan_name), format_arg_str(r.match_text));
            match.trunk = 0;
            // Read from the row again because the view holds "*" for an empty replacement; the
            // caller gets the stored text, empty included.
            return {dial_outcome_kind::forbidden, column(rules, id, "replacement")};
        }
        if (action == "+") {
            fill_replacement_table(table, q.domain, 0, q.account);
            str extension =
                judge(r, q.domain, table, [&] { return simple_match_extension(r.matched, r.replacement, table); });
            if (extension.empty()) continue;
            log_domain_message(log_category::trunk, 5, q.domain, "Dialplan \"%s\": %s goes to extension",
                               format_arg_str(plan_name), format_arg_str(extension));
            // A name that is no extension does not end the walk; a later rule may still route the
            // number.
            if (account_is_extension(find_account(q.domain, extension))) {
                match.destination = extension;
                return {dial_outcome_kind::to_extension, str()};
            }
            log_domain_message(log_category::trunk, 5, q.domain, "Dialplan \"%s\": %s is not an extension in domain %s",
                               format_arg_str(plan_name), format_arg_str(extension), format_arg_str(domain_text));
            continue;
        }
        if (action == "*") {
            fill_replacement_table(table, q.domain, 0, q.account);
            // Must follow the fill, which leaves "r" empty for trunk 0. It serves results that use
            // the table; the simple match is given the caller's domain name as host instead, so
            // its user part is looked up in that domain.
            table['r'] = str("localhost");
            str uri = judge(r, q.domain, table,
                            [&] { return simple_match_uri(r.replacement, r.matched, domain_text, table); });
            if (uri.empty()) continue;
            str global;
            int32_t target = loopback_target(q.domain, uri, global);
            // An alias can name a user row that is gone, hence the check before its column is
            // read. A disabled account counts as not found, and the walk goes on.
            if (target != 0 && users_table().exists(target) && column(users_table(), target, "disabled") != "true") {
                // Built anew from the global number and the target's own domain, which may differ
                // from the caller's; the judged URI served only to find the account.
                match.destination = str("sip:%s@%s;user=phone", format_arg_str(global),
                                        format_arg_str(domain_name(account_domain(target))));
                match.preference = r.preference;
                match.loopback = true;
                log_domain_message(log_category::trunk, 5, q.domain,
                                   "Dialplan \"%s\": Match %s to %s on Try Loopback trunk", format_arg_str(plan_name),
                                   format_arg_str(r.match_text), format_arg_str(match.destination));
                return {dial_outcome_kind::routed, str()};
            }
            log_domain_message(log_category::trunk, 8, q.domain,
                               "Dialplan \"%s\": %s not found in the local system for the Try Loopback",
                               format_arg_str(plan_name), format_arg_str(r.match_text));
            continue;
        }
        int32_t trunk = match.trunk;
        if (trunk == 0) continue;
        if (column(trunks, trunk, "dis") == "true") {
            log_domain_message(log_category::trunk, 6, q.domain, "The trunk %s is disabled. Skipping it...",
                               format_arg_str(column(trunks, trunk, "name")));
            continue;
        }
        // Only trunks of type "register" depend on the status; others are tried whatever it says.
        if (column(trunks, trunk, "type") == "register" && column(trunks, trunk, "status").to_int() != 200) {
            log_domain_message(log_category::trunk, 6, q.domain,
                               "The registration type trunk %s is not registered. Skipping it...",
                               format_arg_str(column(trunks, trunk, "name")));
            continue;
        }
        // Done before a line is chosen and the pattern judged, so a restricted call never leaves
        // over another trunk or over a line that is in use.
        if (q.co_line != 0 && !co_line_usable(trunk, q.co_line)) {
            int32_t line_account = co_line_account(q.co_line);
            if (line_account != 0)
                log_domain_message(log_category::trunk, 9, q.domain,
                                   "Skipping pattern match because call is restricted to CO-line %s",
                                   format_arg_str(account_name(line_account)));
            continue;
        }
        fill_replacement_table(table, q.domain, trunk, q.account);
        // The name is needed before judging because the replacement may refer to it as "c". The
        // line choice therefore runs even for a rule whose pattern then fails to match, and
        // `co_line_name` keeps that rule's name.
        match.co_line_name = co_line_name(trunk, q.co_line, q.account);
        // After the fill, which blanks "c".
        table['c'] = match.co_line_name;
        const str host = table['r'];
        str uri = judge(r, q.domain, table, [&] { return simple_match_uri(r.replacement, r.matched, host, table); });
        if (uri.empty()) continue;
        match.destination = uri;
        // Lets the caller resume behind this rule if the trunk turns out not to work.
        match.preference = r.preference;
        log_domain_message(log_category::trunk, 5, q.domain, "Dialplan \"%s\": Match %s to %s on trunk %s",
                           format_arg_str(plan_name), format_arg_str(r.match_text), format_arg_str(uri),
                           format_arg_str(column(trunks, trunk, "name")));
        return {dial_outcome_kind::routed, str()};
    }
    // Every rule was passed over; `preference` still equals the start value.
    return {dial_outcome_kind::no_route, str()};
}
