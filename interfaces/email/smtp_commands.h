// What the SMTP client writes (RFC 5321): the greeting commands, the AUTH
// PLAIN argument, the envelope addresses of MAIL FROM and RCPT TO, and the
// text of a message after DATA.
//
// The message text: one line per header of the message (except internal
// names beginning with "-" and "Bcc", whose recipients get the message
// through the envelope alone), each value trimmed and written by
// `mime_encoded_header_line`; then "Date", "MIME-Version: 1.0",
// "Content-Length" and the body.  Safe form: a header whose name is not a
// field name of RFC 5322 (printable ASCII without ":") is left out, so no
// name can start a line of its own.
//
// On the wire the text is made transparent (RFC 5321 section 4.5.2): every
// line that begins with "." gets one more "." and a lone CR or LF becomes CR
// LF, so that no line of the message ends the data early; the text is
// closed by "\r\n.\r\n".
//
// Pure functions of their arguments.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "interfaces/email/email_message.h"

// "EHLO %s\r\n" and "HELO %s\r\n" with the host (setting email_domain), or
// "localhost" when it is empty.
str ehlo_command(const str& host);
str helo_command(const str& host);
// Base64 of NUL, the user, NUL, the password, on one line.
str auth_plain_argument(const str& user, const str& password);

// The address of a MAIL FROM or RCPT TO command: the part in angle brackets
// of "Name <a@b>", the address after a quoted display name, or the text
// itself put in brackets.
str envelope_address(const str& text);
// Empty stays empty, a text beginning with "<" is kept, any other gets "<"
// and ">" around it.
str bracket_address(const str& text);

// The header lines, "Date" (the Unix time in GMT), "MIME-Version",
// "Content-Length", the empty line and the body.
str smtp_message_text(const email_message& message, uint32_t date);
// The text as DATA carries it: transparent, then "\r\n.\r\n".
str smtp_data_text(const str& message_text);
