// The local date of a call detail record.
//
// Stand-in for the call detail records and billing code.
// The date in the account's time zone.
#pragma once

#include <cstdint>

#include "core/str.h"

// "YYYYMMDD" of a time ("seconds.milliseconds") in the account's time zone.
str cdr_local_date(int32_t account, const str& time);
