// The record of one extension call mailed to the extension: subject "CDR
// for call with" the other party, a plain-text body of the call's times,
// parties and addresses as the extension sees them, and the leg's
// voice-quality report as "report.txt" when there is one.  Sent for every
// extension leg of an ended call whose account asks for it ("email_all"),
// and by the feature code that mails the last call.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "system/email_services.h"

// The body (lines ended by CR LF) and the attachments of the "cdre" row.
str extension_cdr_mail_body(int32_t row);
std::vector<email_attachment> extension_cdr_mail_attachments(int32_t row);
void send_extension_cdr_email(int32_t row);
