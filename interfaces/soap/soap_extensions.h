// "CreateExtension", "DeleteExtension", "CreatePaging" and "DeletePaging":
// accounts of the kinds "extensions" and "hoots" made and removed by name
// and domain.
//
// A create action reads its names element ("Extension", or "Name" for a
// paging group: blank-separated names of one account) and "Domain" (a name
// or alias, with the "localhost" fallback of `find_domain`); every other
// child is a setting (soap_account_writes.h), applied once the account and
// its kind row exist.  The answer holds the new account's Index, 0 when
// the request was invalid, named no domain or the account was refused.
// A paging group's settings are logged at level 9 as they are read.
//
// A delete action reads the names element and "Domain" up to the point
// where it has seen both, and deletes the account of that address only
// when its kind is the action's own ("Ok" true); anything else answers
// "Ok" false ("User does not exist" in the log, the name attached).
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

str soap_api_create_extension(const str& content);
str soap_api_delete_extension(const str& content);
str soap_api_create_paging(const str& content);
str soap_api_delete_paging(const str& content);
