// The one door through which every e-mail of the system leaves: `send_email`.
//
// By the setting email_global: "cloud" hands the mail to the cloud e-mail
// relay (cloud_email.h); any other value composes a MIME message and queues
// it on the SMTP client of the mail server that the system (email_smtp) or
// the mail's domain (its column "email_smtp", unless email_global is
// "true") names.
//
// Composition: the header list is copied, "From" and "To" set from the
// arguments; From, To, Cc and Bcc headers with an address make the envelope
// (the sender first); a "Message-ID" is added.  Without attachments the body
// goes as Base64 of the text with the list's Content-Type plus
// ';charset="utf-8"'; with attachments as "multipart/mixed" with the text
// as first part and one Base64 part per attachment (a "cid:" name makes an
// inline part with a Content-Id, any other an attachment with its file
// name).  Attachments without a Content-Type header make the text part
// "text/plain".  Header values are encoded only when the message is sent
// (smtp_commands.h).
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "interfaces/email/email_message.h"
#include "system/email_services.h"

// See system/email_services.h: true when the mail was taken for delivery.
bool send_email(int32_t domain, const str& from, const str& to, const str& body, const email_header_list& headers,
                const std::vector<email_attachment>& attachments);

// The SMTP path's message for the headers (From and To already set) and
// attachments: envelope, headers with Message-ID and the MIME body.
email_message compose_email(int32_t domain, const str& body, const email_header_list& headers,
                            const std::vector<email_attachment>& attachments);
