// /rest/domain/D/email: the domain's call report of the last day, sent at
// once by e-mail, for the domain's administrators.
//
// POST {"email_cdr":"a@x;b@y","cdr_as_att":FORM}: each ";"-separated
// recipient, trimmed, gets the report ("html" as the attachment cdr.htm,
// "txt" as cdr.txt, anything else in the mail body); a recipient holding
// CR, LF or NUL is dropped, so that none reaches a header line.  Answers
// "true", also when there is nobody to send to.  Any other method is
// logged ("REST: Unsupported call") and answered 404.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_email(http_request& connection, int32_t domain, const str& method, const str& body);
// The recipients as the report is sent to them: trimmed, ";"-joined, the
// empty ones and those with CR, LF or NUL left out.
str cdr_report_recipients(const str& list);
