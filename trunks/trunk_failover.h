// Trunk failover: whether a failed trunk call may go on with the next rule
// of the dial plan, by the trunk's "failover" ("always"; "only_5xx": 500
// and above and 408; "except_busy": all but 486; anything else: never),
// and the failure notice that every allowed failover sends to the
// domain's administrators (notice kind "email_trunk_failover").
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// True when the trunk's setting allows failing over on the status; a true
// answer first sends the failure notice with the same arguments.
bool trunk_failover_allowed(int32_t trunk, int32_t status, const str& number, const str& detail);
// Subject "<subj1> <trunk>@<domain> <subj2> <status>", the body
// "<body1> <number> <body2>" in lines of at most 72 columns, then the
// detail after a line break when there is one.
void send_trunk_failure_notice(int32_t trunk, int32_t status, const str& number, const str& detail);
