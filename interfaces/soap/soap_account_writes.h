// How the SOAP actions make accounts and write their settings by column
// name: the extension and paging-group actions and the account actions.
//
// An account is made with the rights of a super administrator in the given
// domain (web/classic/account_forms.h), so the domain's limits for its kind
// hold.  Its settings come as a parameter map (column name to text) and are
// applied in name order:
//  - a column of "users" is written to the account's row;
//  - a column of "extensions", for an extension, first gets a line in the
//    account's change log (the format takes the column and the value;
//    enciphered columns show "********"), and is then stored with
//    `set_account_settings` and its checks and side effects;
//  - a column of the kind's own table is written to the account's kind
//    row;
//  - any other name is logged as "Unknown parameter %s" (SOAP, level 5).
// Safe form: an extension's password or PIN that the password policy
// refuses (accounts/password_rules.h) refuses the whole request: it is
// logged ("Refused a weak %s", SOAP level 3), no account is made or
// changed, and the answer is that of a refusal.
// Safe form: "id", "type", "alias" and "domain", the columns that tie a
// "users" row to its kind row, its primary name and its domain, are refused
// like unknown names, so that no request can cut an account loose from its
// rows.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "interfaces/soap/soap_vocabulary.h"

// True for "id", "type", "alias" and "domain".
bool soap_ties_account_to_rows(const str& column);
// A new account of the kind in the domain, named by the blank-separated
// names; 0 when it was refused.
int32_t soap_create_account(int32_t domain, const str& names, const str& kind);
// True after the log line when the parameters hold a password or PIN of an
// extension (the account, 0 for a new one) that the policy refuses and that
// would change what it holds, or a value of the wrong form for its column
// (accounts/value_checks.h).
bool soap_refused_parameters(int32_t account, const str& kind, const soap_parameters& parameters);
// Applies the parameters to the account of the kind whose kind row is
// `row`; `change_log` is the format of the change-log lines.
void soap_apply_account_parameters(int32_t account, const str& kind, int32_t row, const soap_parameters& parameters,
                                   const char* change_log);
