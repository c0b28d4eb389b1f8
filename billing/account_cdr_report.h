// The call list of one account by e-mail, on the account's schedule
// ("cdr_time" to "email_cdr"): an extension's own legs ("cdre") in
// "email_usr_cdr.htm" (the extension's own copy first), the calls that a hunt group or another call-handling
// account took ("cdri", with the member that answered) in
// "email_ivr_cdr.htm", and for an agent group its statistics e-mail.
//
// The days are the local day of 12 hours ago and the days before it,
// newest first, in the extension's own time zone or the domain's.  Party
// cells are HTML-escaped in the HTML forms.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Nothing for account 0; `period` ("day", "week", ...) only reaches the
// agent group's e-mail.
void send_account_cdr_report_email(int32_t domain, int32_t account, const str& recipients, int32_t days,
                                   const str& period, const str& format);
void send_ivr_cdr_report_email(int32_t account, const str& recipients, int32_t days, const str& format);
