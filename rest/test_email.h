// /rest/system/testemail: the system's e-mail clients and a test mail, for
// system administrators.  GET lists the SMTP clients (server, state,
// address, port, queued mails and the one in progress; "[]" while no
// e-mail client is installed).  POST of {"type","subject","body"} sends
// the performance e-mail when "type" is "performance", otherwise a plain
// text mail with that subject and body to the addresses of setting
// email_list_performance; either way it answers "true" once the mail is
// queued (delivery is the e-mail client's, and logged there).  CR and LF
// in the subject become blanks, so that it cannot add a header line.  Any
// other method is logged ("REST: Unsupported call") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_testemail(http_request& connection, const str& method, const str& body);
