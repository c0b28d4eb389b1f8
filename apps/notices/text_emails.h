// Plain-text e-mails from the system's sender address (setting
// `email_from`): system notices, reports and the short forms sent to e-mail
// gateways of SMS.
//
// Address lists are ';'-separated; each element may carry a display name in
// any form that `parse_email_address` reads, and elements that are no
// address are skipped.  Every recipient gets a mail of its own.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include "core/str.h"
#include "system/email_services.h"

// A recipient as the reports write it: every blank, tab, CR and LF
// removed, from the display name too.
str recipient_without_blanks(const str& text);
// Without an attachment the body is broken at 72 columns and sent as
// "text/plain"; with one, the body goes unbroken and the attachment as
// "att.txt".
void send_text_email(const str& addresses, const str& subject, const str& body, const str& attachment);
// One attachment of the given type and name; the subject gets the prefix
// `sys_name` and ": " when that is set; "Content-Type" and "Subject" of the
// list are replaced.
void send_text_email_with_attachment(const str& addresses, const str& subject, const str& body, const str& content_type,
                                     const str& attachment, const str& attachment_type, const str& attachment_name,
                                     email_header_list headers);
// No attachment; the `sys_name` prefix only with `prefix`.
void send_text_email_without_attachment(const str& addresses, const str& subject, const str& body,
                                        const str& content_type, bool prefix);
