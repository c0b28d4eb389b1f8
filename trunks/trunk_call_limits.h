// Trunk-call limits and credit: whether a domain may have one more
// outgoing trunk call ("max_trunk_calls", with the threshold notice of
// "max_trunk_notify"), and whether a call through a trunk has a rate in
// the domain's billing plan that the caller's prepaid credit covers for
// its connection charge and first interval.
//
// A trunk call of a domain is a leg with a "trunk" of one of the domain's
// call objects; "inbound" "true" makes it inbound.  Rates and credit are
// the billing folder's, reached through `trunk_rating_services`.
//
// Hazards: control half only, under `ctrl_run_mutex`, so the count and the
// decision for one call never interleave with another call's.  Nothing
// here writes a row.
#pragma once

#include <cstdint>

#include "calls/call_account_services.h"
#include "calls/incoming_call_services.h"
#include "core/str.h"
#include "trunks/dial_plan.h"

// What the checks need of billing; absent, no number has a rate and every
// credit covers.
struct trunk_rating_services {
    // The rate of the global number in the domain's plan (outbound or
    // inbound rates); false when there is none.
    bool (*find_call_rate)(int32_t domain, bool outbound, const str& number, trunk_call_rate& out) = nullptr;
    // Whether the account's credit (else its domain's) covers the
    // connection charge plus one interval's price.
    bool (*credit_covers)(int32_t account, const str& connect_charge, const str& price) = nullptr;
};
trunk_rating_services& trunk_rating_services_to_install();

// True when one more outgoing trunk call is allowed; a refusal is logged.
bool check_domain_trunk_limit(int32_t domain);
trunk_call_counts count_domain_trunk_calls(int32_t domain);
// Sends the threshold notice when `count` reaches "max_trunk_notify".
void check_trunk_call_threshold(int32_t domain, int32_t count, int32_t inbound, int32_t outbound);
// `routed` with the rate in `rate`, `no_rate` or `no_credit` (both logged,
// the second with its notice).  `number` is the global form the rates
// match; `destination` the Request-URI the log lines show.
dial_outcome check_rate_and_credit(int32_t domain, int32_t account, int32_t trunk, bool outbound, const str& number,
                                   const str& destination, trunk_call_rate& rate);
