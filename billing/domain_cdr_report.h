// The call list of a domain by e-mail: every call of one or more local
// days, one row per call with its start, caller, called party, duration,
// extensions and trunks, and the totals, in the template "email_cdr.htm".
// Sent by the domain's schedule ("cdr_time" to "email_cdr") and on request.
//
// With the domain's "cdr_trunks" "true" only calls that passed a trunk are
// listed; calls marked not to be logged never are.  In the HTML forms the
// party, extension and trunk cells are HTML-escaped.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The `days` local days that end `offset_s` seconds before now, oldest
// first (43200 from a schedule entry at 0:00 reports the day that has just
// ended); domain 0 lists the calls of every domain.
void send_cdr_report_email(int32_t domain, const str& recipients, int32_t days, const str& format, int32_t offset_s);
