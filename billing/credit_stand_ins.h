// Stand-in for the prepaid credit and money amounts of billing, until the
// rating and credit services are built: the credit is the account's
// "credit" column, else its domain's; amounts are decimal texts with up to
// six decimals.  No currency and no advice-of-charge body yet.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Whether the credit covers the amount; true when no credit is kept.
bool stand_in_account_has_credit(int32_t account, const str& amount);
// Takes the amount from the credit (nothing when no credit is kept).
void stand_in_charge_account_credit(int32_t account, const str& amount);
// a + b; a text that is no amount counts as 0.
str stand_in_money_sum(const str& a, const str& b);
