// The control half's handlers of the server half's messages that concern
// no single call: notices for the administrators (message 1), certificates
// that were not trusted (47), connections to keep open (67) and trunk
// registration states (80).
//
// Control timer thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// Message 1: items 149 the notice setting's name, 43 domain, 140 subject,
// 15 body, 12 attachment.  Nothing without a subject or for an unknown
// setting; the RTP and call time-out notices are counted.
void soap_admin_email(const str& payload);
// Message 47: items 140 subject, 149 type, 20 the certificate.  A
// certificate not yet listed is added for manual approval.
void ctrl_on_rejected_certificate(const str& payload);
// Message 67: items 66 connection key, 48 seconds.  An accepted connection
// ("tcp:N", "tls:N") keeps open at least that long.
void ctrl_on_connection_timeout(const str& payload);
// Message 80: items 146 trunk id, 73 status, 77 detail, 117 metrics, 4
// (repeated) resolved addresses.  Stores the trunk's state, logs and
// mails a change, and mails metrics when the trunk asks for them.
void ctrl_on_trunk_status(const str& payload);

// Notices passed on for the settings email_rtp_timeout and
// email_call_timeout since start (the management agent reads them).
uint32_t rtp_timeout_notices();
uint32_t call_timeout_notices();
