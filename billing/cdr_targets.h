// The CDR targets of an ended leg: the domain's "cdr_adr" and then the
// system's "soap_cdr_adr", each a list of entries "scheme:rest" separated
// by white space (blanks, tabs and line breaks alike).  Every entry is
// served on its own, so one that stands in both lists is served twice.
// Web services get a SOAP or JSON document ("http", "https", "soap",
// "soaps", "json", "jsons"), "mailto" an e-mail.  The schemes of trunk legs ("filet", "trunk" ...) are passed over for a
// leg without a trunk; unknown schemes, and those of the call's end
// ("webcdr", "mongodb"), are passed over.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include "billing/leg_cdr.h"

void serve_leg_cdr_targets(const leg_cdr& record);
