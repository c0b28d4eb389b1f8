// The statistics e-mail of an agent group ("email_queue.htm"): the figures
// and call rows of its finished calls over a number of days, the rows
// attached as "cdr.htm" or "cdr.txt" or shown inline.  The "charts" format
// is drawn and sent by the e-mail script (billing/billing_script.h).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

void send_queue_email(int32_t group, const str& recipients, int32_t days, const str& period, const str& format);
