// "AddCredit": an amount added to the prepaid credit of an account, or of a
// domain when no "Extension" is given, in exact decimal arithmetic
// (billing/money_amount.h).  The credit may become negative.  The answer is
// "Ok" true with the new "CreditBalance", or "Ok" false when "Domain" or
// "Amount" is missing, the domain is unknown or the account is not one of
// the domain's enabled accounts.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

str soap_api_add_credit(const str& content);
