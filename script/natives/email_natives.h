// The e-mail natives of "system": email(message) composes a mail (from an
// e-mail template or from the message's own texts, with inline
// attachments and extra headers) and hands it to the system's mail path;
// parseEmailAdr(text) reads an address.
//
// The sender defaults to the domain's or the system's, the recipient of an
// extension without "to" to its first e-mail address.  A mail without
// sender, recipient, subject, or HTML or plain text is logged ("Invalid
// arguments for sending email: ...") and dropped; a body alone is not
// enough.  An extra header whose name is not letters, digits and '-', or
// whose value holds CR or LF, is skipped and logged; an attachment without
// content, or whose id holds CR, LF, '<' or '>', throws the TypeError and
// nothing is sent.
#pragma once

#include "duktape.h"

duk_ret_t js_email(duk_context* ctx);
// parseEmailAdr(text): {"name", "adr"}, or false without an address.
duk_ret_t js_parse_email_address(duk_context* ctx);
