// Trunk-call limits, the threshold notice, rating and credit.
#include "trunks/trunk_call_limits.h"

#include "accounts/account_names.h"
#include "core/format.h"
#include "core/line_break.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/system_notice.h"

namespace {

trunk_rating_services rating;

str domain_column(int32_t domain, const char* name) { return memory_table(table_id::domains).get(domain, str(name)); }

}  // namespace

trunk_rating_services& trunk_rating_services_to_install() { return rating; }

// Goes from the domain's call objects to the legs whose "ref" is the call's row. It counts legs,
// not calls: a call that comes in on one trunk and leaves on another adds 2 to the total, 1
// inbound and 1 outbound. Any "inbound" value other than "true", the empty one included, counts as
// outbound.
trunk_call_counts count_domain_trunk_calls(int32_t domain) {
    trunk_call_counts counts;
    db_table& legs = memory_table(table_id::legs);
    for (int call : memory_table(table_id::cobjs).select(str("domain"), str(domain, 0))) {
        for (int leg : legs.select(str("ref"), str(call, 0))) {
            if (legs.get(leg, str("trunk")).empty()) continue;
            ++counts.total;
            if (legs.get(leg, str("inbound")) == "true")
                ++counts.inbound;
            else
                ++counts.outbound;
        }
    }
    return counts;
}

void check_trunk_call_threshold(int32_t domain, int32_t count, int32_t inbound, int32_t outbound) {
    str threshold = domain_column(domain, "max_trunk_notify");
    // An empty threshold turns the notice off. With a threshold of 8, the counts 8, 9 and 10 each
    // get past this line; nothing here remembers an earlier notice.
    if (threshold.empty() || count < threshold.to_int()) return;
    str body("Domain %s has reached %d trunk calls (threshold is %s, inbound %d, outbound %d)",
             format_arg_str(domain_name(domain)), format_arg_int(count),
             format_arg_str(domain_column(domain, "max_trunk_calls")), format_arg_int(inbound),
             format_arg_int(outbound));
    send_system_notice(domain, setting_email_trunk_calls, str("Trunk call threshold"), body, str());
}

bool check_domain_trunk_limit(int32_t domain) {
    str maximum = domain_column(domain, "max_trunk_calls");
    // No maximum means no limit. It also returns before the count, so the threshold is not looked
    // at for such a domain.
    if (maximum.empty()) return true;
    trunk_call_counts counts = count_domain_trunk_calls(domain);
    check_trunk_call_threshold(domain, counts.total + 1, counts.inbound, counts.outbound);
    // The added 1 is the call being asked for. With a maximum of 10, 9 running calls give 10 >= 10
    // and pass, while 10 give 10 >= 11 and are refused. A maximum of "0" refuses every call.
    if (maximum.to_int() >= counts.total + 1) return true;
    log_domain_message(log_category::general, 7, domain,
                       "Domain %s has already %d trunk calls, rejecting additional outbound call because of maximum %s",
                       format_arg_str(domain_name(domain)), format_arg_int(counts.total), format_arg_str(maximum));
    return false;
}

// The rate comes first because the credit test needs its connection charge and price.
dial_outcome check_rate_and_credit(int32_t domain, int32_t account, int32_t trunk, bool outbound, const str& number,
                                   const str& destination, trunk_call_rate& rate) {
    str trunk_name = memory_table(table_id::trunks).get(trunk, str("name"));
    if (!rating.find_call_rate || !rating.find_call_rate(domain, outbound, number, rate)) {
        // An inbound call without a rate gets the same outcome, but no log line.
        if (outbound)
            log_domain_message(log_category::trunk, 5, domain, "No rate found for destination %s on trunk %s",
                               format_arg_str(destination), format_arg_str(trunk_name));
        return {dial_outcome_kind::no_rate, str()};
    }
    if (!rating.credit_covers || rating.credit_covers(account, rate.connect_charge, rate.price))
        return {dial_outcome_kind::routed, str()};
    log_domain_message(log_category::trunk, 5, domain, "Extension %s has not enough credit for destination %s on trunk %s",
                       format_arg_str(account_name(account)), format_arg_str(destination), format_arg_str(trunk_name));
    // The notice shows the number in the domain's local form, whereas the log line shows the
    // destination as passed in.
    str body("Not enough credit to place call from %s to %s.", format_arg_str(account_address(account)),
             format_arg_str(call_to_local_number(domain, number)));
    send_system_notice(domain, setting_email_low_credit, str("Not enough credit to place the call"),
                       break_lines(body, 72), str());
    return {dial_outcome_kind::no_credit, str()};
}
