// The call trace: the call-detail record of an extension's most recent
// call e-mailed to the extension (the star code "code_trace").
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

// Hands the account's newest "cdre" row to the extension CDR e-mail; false
// when the account has no call record (or no e-mail service is installed).
bool email_last_call_cdr(int32_t account);
