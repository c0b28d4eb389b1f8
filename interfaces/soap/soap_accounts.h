// "CreateAccount", "ModifyAccount" and "DeleteAccount": accounts of every
// kind by "Domain", "Type" (the kind's table name, any case) and "Name";
// every other child is a column (soap_account_writes.h), applied in name
// order with the change-log texts "SOAP: Create account value %s to %s"
// and "SOAP: Modifz account value %s to %s" (the word as stored logs have
// it).
//
// - CreateAccount: the account of the blank-separated names and its kind
//   row ("colines" accounts have none and take no parameters); answers its
//   id, 0 when refused ("User already exists %s").
// - ModifyAccount: the account holding the exact alias Name in the domain.
//   Safe form: a Type that is not the account's own kind changes nothing
//   ("Could not find %s account %s"), so no parameter lands in a row of
//   another kind's table; so does an account without a kind row.  Answers
//   the account id (0 when no alias matched).
// - DeleteAccount: the account holding the exact alias Name, with all its
//   names; answers its id.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

str soap_api_create_account(const str& content);
str soap_api_modify_account(const str& content);
str soap_api_delete_account(const str& content);
