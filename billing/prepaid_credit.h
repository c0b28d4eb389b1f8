// Prepaid credit of accounts and domains, and the advice-of-charge body.
//
// An account's effective credit is its own `credit` cell when that is not
// empty, else its domain's; both empty means no prepaid limit.  Credits are
// money amounts kept as text and are read afresh and written back (row
// saved) on every operation, so the ticks of concurrent calls see each
// other's debits.  A debit that brings a domain's credit below its
// `recharge` threshold asks the billing script to "refill" it; account
// credits are never refilled.
//
// Hazards: control half only, under `ctrl_run_mutex` (so a check and the
// debit of one tick are never interleaved with another's).
#pragma once

#include <cstdint>

#include "billing/money_amount.h"
#include "core/str.h"

// True when the effective credit is empty or at least the amount.
bool has_credit(int32_t account, const money_amount& amount);
// Takes the amount from the account's own credit, else its domain's; the
// credit may go below zero.  Nothing when neither keeps credit.
void charge_credit(int32_t account, const money_amount& amount);
// The AOC-D body (ETSI XML) of the cost so far in the currency; both are
// escaped for XML.
str aoc_d_body(const str& amount, const str& currency);
// What a calling-card caller hears before the number prompt:
// "$a/ex_your_credit.wav", the credit of the account `login` of the
// call's domain spoken in the call's language, and "space10", when the
// card's `balthres` is set and that credit is below it; empty otherwise.
str low_credit_prompts(int32_t call, int32_t card, const str& login);
