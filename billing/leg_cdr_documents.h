// The documents of an ended leg for web services and e-mail: the SOAP
// request "Trunk-CDR" (schemes "http", "https", "soap", "soaps"), the JSON
// "call-data-record" (schemes "json", "jsons") and the plain-text e-mail
// with the leg's voice-quality report attached as "cdr.txt" ("mailto",
// recipients separated by ";").
//
// Every text from the call is escaped for its document, the quality report
// and the addresses of the SOAP document included (the report holds
// name-addr texts with "<" and "&").  The web services' answers are not
// read; a failed request is not repeated (the JSON post is tried again
// after a time-out, up to 10 attempts).
//
// Hazards: control half only, under `ctrl_run_mutex`; the requests and
// mails are queued, never waited for.
#pragma once

#include <cstdint>

#include "billing/leg_cdr.h"
#include "core/str.h"

// The documents themselves, for the senders below and their tests.
str soap_leg_cdr_document(const leg_cdr& record);
str json_leg_cdr_document(const leg_cdr& record);
// The e-mail body (lines ended by CR LF) for that MOS threshold.
str leg_cdr_mail_body(const leg_cdr& record, int32_t mos_threshold);

void post_soap_leg_cdr(const leg_cdr& record, const str& scheme, const str& rest);
void post_json_leg_cdr(const leg_cdr& record, const str& scheme, const str& rest);
void mail_leg_cdr(const leg_cdr& record, const str& rest, int32_t mos_threshold);
