// "CountRegistrations": the number of registration bindings ("registrations"
// rows without an event; subscriptions never count) of one account
// ("User" and "Domain"), of a domain ("Domain" alone) or of the system (no
// "Domain").  A domain or account that is not found leaves the "Result"
// out.  Nothing is logged.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

str soap_api_count_registrations(const str& content);
