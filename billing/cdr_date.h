// The local date of a call detail record.
//
// Stand-in: the date in the account's time zone; the call detail records
// and billing code replaces it.
#pragma once

#include <cstdint>

#include "core/str.h"

// "YYYYMMDD" of a time ("seconds.milliseconds") in the account's time zone.
str cdr_local_date(int32_t account, const str& time);

// Gives the database start-up this service.  Called once at start-up.
void install_billing_start_services();
