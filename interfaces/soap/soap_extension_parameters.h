// "SetExtensionParameterRequest" and "ResetExtensionParameterRequest": one
// setting of an extension, and an extension handed to a new user.  Both
// name the extension by "Extension" ("name@domain") and answer Ok false for
// any account that is not an extension.
//
// SetExtensionParameterRequest takes "Parameter" and "Value", tested in
// this order: "dial_plan" and "location" name a dial plan or location of
// the account's domain (written to "users", no Ok; a name not found there
// is logged at level 4); a name beginning with "check-sync" only logs;
// "add-credit" adds Value to the account's credit; a column of
// "extensions" gets a change-log line ("SOAP: Set %s to %s", enciphered
// columns masked) and goes through `set_account_settings`; a column of
// "users" is written as is; anything else is logged ("Unknown parameter
// %s") and answers Ok false.  Safe form: "id", "type", "alias" and
// "domain", which tie the account to its rows, are refused the same way.
//
// ResetExtensionParameterRequest empties the extension (change-log line,
// message waiting cleared and told, phones rebooted, then
// accounts/extension_reset.h for the session), keeping its credentials
// unless "KeepPassword" is given and is not "true" in any case.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_session;

str soap_api_set_extension_parameter(const str& content);
str soap_api_reset_extension_parameter(http_session& session, const str& content);
