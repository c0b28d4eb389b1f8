// Prepaid charging of a priced leg and the ringback file of an extension.
//
// A leg priced by a rate carries its charge columns ("cu" account, "cp"
// price per interval, "cd" interval in seconds, "cn" connect charge, "cc"
// cost so far, "rate"); `charge_call` is one tick: it takes the connect
// charge and the interval's price from the account's credit, keeps the
// cost, arms the next tick ("tocrg", surviving the answer), beeps and sends
// the advice of charge to the call's own devices.  When the credit runs out
// the call ends with 402 "Payment Required" and nothing of that tick is
// taken.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The credit and money services of billing, which stands above the calls.
// Amounts are decimal texts.  Without them every amount is covered and
// nothing is taken.
struct prepaid_services {
    // Whether the account's credit (else its domain's) covers the amount;
    // true when neither keeps credit.
    bool (*account_has_credit)(int32_t account, const str& amount) = nullptr;
    // Takes the amount from the credit that `account_has_credit` read.
    void (*charge_account_credit)(int32_t account, const str& amount) = nullptr;
    // a + b as a decimal text.
    str (*money_sum)(const str& a, const str& b) = nullptr;
    str (*billing_currency)(int32_t domain) = nullptr;
    // The AOC-D body of an amount.
    str (*aoc_d_xml)(const str& currency, const str& amount) = nullptr;
};
prepaid_services& prepaid_services_to_install();

// One charging tick of the call's priced leg (`leg` when it has an
// interval, else the call's first other leg); `port` hears the beeps.
void charge_call(int32_t call, int32_t leg, const str& port, const str& connect_charge, bool first, bool take_money);
// The ringback file for a call to the extension: the busy ringback while
// it is in a connected call, else its own, else the domain's, else
// "$t/ringback.wav".
str get_ringback_file(int32_t account);
