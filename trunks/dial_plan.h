// Dial plans: where a number that an account dials to the outside goes.
//
// A plan ("dial_plan" row) is an ordered list of rules ("dial_plan_entry"
// rows whose "id" is the plan): ascending "preference" (decimal text, empty
// or other text counting 0), equal preferences by row id; a rule whose
// "dis" is "true" does not exist for the walk.  A rule's "trunk" is its
// action: "-" the number is not allowed (the "replacement" is the text
// handed back), "+" it goes to an extension of the domain, "*" to an
// account anywhere in this system (loopback), a trunk id over that trunk;
// anything whose integer value is 0 makes the rule inert.  A rule with "sf"
// naming a service flag of the domain is passed over while the flag is on.
// Patterns and replacements: trunks/dial_patterns.h.
//
// `evaluate_dial_plan` returns the first usable match; every rule that
// cannot be used is passed over with a log line of its own (TRUNK).  It
// reads tables and writes nothing, except what the CO-line choice of a
// trunk rule does.
//
// Hazards: control half only, under `ctrl_run_mutex`; nothing is kept
// between calls.
#pragma once

#include <cstdint>
#include <vector>

#include "core/regex.h"
#include "core/str.h"

// The outcome of evaluating a plan and of starting an outside call; callers
// compare kinds by these numbers.
enum class dial_outcome_kind : int32_t {
    routed = 0,        // a trunk or loopback destination
    no_route = 1,      // no plan, or no rule matched
    no_rate = 2,
    no_credit = 3,
    unreachable = 4,
    to_extension = 5,  // the destination is an extension's name
    forbidden = 6,     // a "-" rule; the text is its replacement as stored
    dnc_user = 7,
    dnc_domain = 8,
};

struct dial_outcome {
    dial_outcome_kind kind = dial_outcome_kind::no_route;
    str text;
};

// The outcome in words for log lines ("no route").
const char* dial_outcome_name(dial_outcome_kind kind);

struct dial_plan_request {
    int32_t plan = 0;
    int32_t domain = 0;
    int32_t account = 0;  // the caller; 0 allowed
    str number;           // already in the plan's number style
    int32_t co_line = 0;  // the "colines" row the call is restricted to, or 0
    // Only rules of a higher preference are tried: INT32_MIN for all, the
    // preference of an earlier match to go on after it.
    int32_t start_preference = INT32_MIN;
};

struct dial_plan_match {
    int32_t trunk = 0;  // the trunk of a trunk match
    str destination;    // request URI, or the extension's name
    int32_t preference = 0;  // of the matching trunk or loopback rule
    bool loopback = false;
    str co_line_name;  // the CO line of the trunk rule examined last
};

dial_outcome evaluate_dial_plan(const dial_plan_request& request, dial_plan_match& match);

// True for the rule actions that name no trunk: "-", "+" and "*".
bool is_dial_plan_action_word(const str& trunk);

// The plan's rules in the order they are tried, without the disabled ones.
std::vector<int32_t> dial_plan_rules(int32_t plan);

// True (after its log line) when the rule's service flag names a flag
// account of the domain that is on.
bool service_flag_skips_rule(int32_t domain, int32_t rule);

// The table of "-" and "+" rules and of a trunk's: r the trunk's registrar
// (else its outbound proxy; empty for trunk 0), c empty, d the domain's
// name, x y z the account's "param1" to "param3".
void fill_replacement_table(replacement_table& table, int32_t domain, int32_t trunk, int32_t account);

// True when the CO line belongs to the trunk and carries no leg.
bool co_line_usable(int32_t trunk, int32_t co_line);
