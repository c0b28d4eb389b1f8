// Registrations over SOAP.
//
// "GetRegistrations": every registration row of the account named by
// "Extension" in "Domain" (any kind), in row order: its Type (the event, or
// "REGISTER" for a binding), its Target (the name of the account it
// addresses, when that is an account), Contact and Device (User-Agent), all
// escaped.  Ok false when a name is missing ("Invalid SOAP message") or not
// found.
//
// "GetRegistrationCount": the bindings of "Domain"; Ok false as above.
//
// "CountRegistrations": the number of registration bindings ("registrations"
// rows without an event; subscriptions never count) of one account
// ("User" and "Domain"), of a domain ("Domain" alone) or of the system (no
// "Domain").  A domain or account that is not found leaves the "Result"
// out.  Nothing is logged.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

str soap_api_get_registrations(const str& content);
str soap_api_get_registration_count(const str& content);
str soap_api_count_registrations(const str& content);
