/*
 * Decides whether a call is admitted, where night service sends it and whether it is spam, from
 * table rows, account settings and system settings read at the time of asking. The three checks
 * keep no state between calls and do not depend on each other's results. Limits and spam
 * thresholds come from text settings where empty means "not set", so a limit falls away and a
 * threshold falls through to the next layer. Refusals, redirections and spam verdicts are logged
 * with the values that led to them.
 */
#include "calls/call_limits.h"

#include <vector>

#include "calls/call_account_services.h"
#include "core/format.h"
#include "core/log.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

db_table& domains() { return memory_table(table_id::domains); }

// Fields at single blanks, empty ones kept, so positions of two lists match.
std::vector<str> blank_fields(const str& text) {
    std::vector<str> out;
    int start = 0;
    // The loop runs one step past the end so that the last field is closed too. "a  b" with two
    // blanks gives "a", "" and "b", and an empty text gives one empty field.
    for (int i = 0; i <= text.length(); ++i) {
        if (i == text.length() || text.at(i) == ' ') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

bool is_service_flag(int32_t account) {
    return account != 0 && memory_table(table_id::users).get(account, str("type")) == "srvflags";
}

int32_t find_named_account(int32_t domain, const str& name) {
    // A name that cannot be looked up gives 0, which `is_service_flag` then rejects.
    return db_accounts().find_account ? db_accounts().find_account(domain, name) : 0;
}

// The first non-empty of the account's, the domain's and the system's
// setting, with the origin.
struct layered_value {
    str value;
    // Points to a string literal, so it needs no owner; it serves the log text.
    const char* origin;
};
layered_value layered_setting(int32_t account, int32_t domain, const char* column, int system_setting,
                              const char* fallback) {
    // Account 0 has no settings of its own and starts at the domain. With an empty account value
    // and "60" at the domain, the result is "60" with origin "domain". A "0" is not empty and
    // therefore wins over the layers below it.
    if (account != 0) {
        str v = call_account_setting(account, column);
        if (!v.empty()) return {v, "user"};
    }
    str v = domains().get(domain, str(column));
    if (!v.empty()) return {v, "domain"};
    ctrl_read_registry(system_setting, v);
    if (!v.empty()) return {v, "system"};
    return {str(fallback), "default"};
}

}  // namespace

bool check_call_limits(int32_t domain, int32_t new_calls, bool from_trunk) {
    db_table& cobjs = memory_table(table_id::cobjs);
    str system_max;
    ctrl_read_registry(setting_max_calls, system_max);
    int32_t present = static_cast<int32_t>(cobjs.row_count());
    // The new calls are included in the comparison: with a maximum of 10 and 8 calls present, 2
    // more are admitted and 3 are refused. A maximum of "0" refuses every new call, while an empty
    // one sets no limit.
    if (!system_max.empty() && system_max.to_int() < present + new_calls) {
        log_message(log_category::general, 7,
                    "System has already %d calls, rejecting additional %d calls because of maximum %s",
                    format_arg_int(present), format_arg_int(new_calls), format_arg_str(system_max));
        return false;
    }
    str domain_max = domains().get(domain, str("max_calls"));
    // Calls of this domain alone are counted here, whereas the system limit above counts every
    // row.
    int32_t in_domain = cobjs.count(str("domain"), str(domain, 0));
    if (!domain_max.empty() && domain_max.to_int() < in_domain + new_calls) {
        log_domain_message(log_category::general, 7, domain,
                           "Domain %s has already %d calls, rejecting additional %d calls because of maximum %s",
                           format_arg_str(call_domain_name(domain)), format_arg_int(in_domain),
                           format_arg_int(new_calls), format_arg_str(domain_max));
        return false;
    }
    str trunk_max = domains().get(domain, str("max_trunk_calls"));
    if (from_trunk && !trunk_max.empty()) {
        const call_trunk_services& trunks = call_trunks();
        trunk_call_counts counts = trunks.count_trunk_calls ? trunks.count_trunk_calls(domain) : trunk_call_counts{};
        // The notice is given the total with the new calls already added, but the inbound and
        // outbound counts without them. It is reached only when the domain has a trunk limit.
        if (trunks.notify_trunk_call_threshold)
            trunks.notify_trunk_call_threshold(domain, counts.total + new_calls, counts.inbound, counts.outbound);
        if (trunk_max.to_int() < counts.total + new_calls) {
            log_domain_message(log_category::general, 7, domain,
                               "Domain %s has already %d trunk calls, rejecting additional call because of maximum %s",
                               format_arg_str(call_domain_name(domain)), format_arg_int(counts.total),
                               format_arg_str(trunk_max));
            return false;
        }
    }
    return true;
}

str night_mode_destination(int32_t domain, const str& conditions, const str& destinations) {
    std::vector<str> c = blank_fields(conditions);
    std::vector<str> d = blank_fields(destinations);
    // Entries are tried in order and the first that applies wins. Surplus entries of the longer
    // list are ignored.
    for (size_t i = 0; i < c.size() && i < d.size(); ++i) {
        str condition = c[i].to_lower();
        str destination = call_normalize_number(domain, d[i]);
        // An entry without a usable destination is skipped, even a "#t", so a later entry can
        // still apply.
        if (condition.empty() || destination.empty()) continue;
        if (condition == "#t") {
            log_domain_message(log_category::app, 7, domain, "Night mode: Redirect all calls to %s",
                               format_arg_str(destination));
            return call_normalize_number(domain, destination);
        }
        // The prefix is tested on the lower-case copy, so "#N80" works like "#n80". The account is
        // looked up under the original spelling, here "80".
        bool when_off = condition.left(2) == "#n";
        int32_t flag = find_named_account(domain, when_off ? c[i].mid(2) : c[i]);
        if (!is_service_flag(flag)) {
            // A plain name that is no service flag is logged; an unknown flag behind "#n" is
            // passed over silently.
            if (!when_off)
                log_domain_message(log_category::app, 3, domain, "Night mode: Account %s is not a Service Flag",
                                   format_arg_str(condition));
            continue;
        }
        bool on = call_srvflag_state(flag) == "true";
        // A plain flag applies when it is on, a "#n" flag when it is off. For "#n80" with the flag
        // on both sides are true, so the entry is skipped.
        if (on != when_off) {
            log_domain_message(log_category::app, 7, domain, "Night mode: Goto night service %s",
                               format_arg_str(destination));
            return call_normalize_number(domain, destination);
        }
    }
    return str();
}

bool call_is_spam(int32_t call, int32_t account, int32_t domain) {
    str score = memory_table(table_id::cobjs).get(call, str("score"));
    if (score == "black") return true;
    if (score == "white" || score == "adrbook") return false;
    str note;
    // The word is replaced by a configured number, which then meets the threshold like any other
    // score. With the built-in defaults 50 stays below 75, so an anonymous call is not spam.
    if (score == "anonymous") {
        layered_value anonymous =
            layered_setting(account, domain, "anonymous_spam_score", setting_anonymous_spam_score, "50");
        score = anonymous.value;
        note = str(" (from %s setting for anonymous)", format_arg_cstr(anonymous.origin));
    }
    layered_value threshold = layered_setting(account, domain, "spam_threshold", setting_spam_threshold, "75");
    // A score equal to the threshold already counts as spam: 75 against 75 goes on to the log line
    // and returns true.
    if (score.to_int() < threshold.value.to_int()) return false;
    log_domain_message(log_category::trunk, 5, domain,
                       "Call %d: Considered SPAM because score %s%s is higher than %s threshold %s", format_arg_int(call),
                       format_arg_str(score), format_arg_str(note), format_arg_cstr(threshold.origin),
                       format_arg_str(threshold.value));
    return true;
}
