// Escaping of text for HTML pages, HTML attributes and quoted strings.
//
// Small pure functions over bytes: UTF-8 passes through byte by byte, an
// empty text gives an empty result, nothing fails.  Notification e-mails,
// reports and error pages put user text into HTML with `html_escape_text`;
// the page templates and the web interface use the others.  URL coding is
// in web/http/url_encode.h and core/form_text.h.
#pragma once

#include <cstdint>

#include "core/str.h"

// HTML text for display: CR or LF (a pair of them counting as one break)
// becomes "<br>\n", a blank at the start of a line "&nbsp;", '<', '>' and
// '&' their decimal character references; line breaks and leading blanks
// survive.
str html_escape_text(const str& text);
// "&#" followed by the byte's value (0 to 255) in decimal and ";".
str html_char_reference(uint8_t byte);
// The text with '"', '<', '>', '&' and the apostrophe as character
// references.
str html_escape_attribute(const str& text);
// A backslash followed by three octal digits of the byte.
str octal_escape_char(uint8_t byte);
// The text with '"', '<', '>', '&', the apostrophe and every byte below
// 0x20 octal-escaped; all other bytes copied.
str escape_octal_text(const str& text);
// A backslash before each '"'.
str escape_quotes(const str& text);
// A backslash before each '"' and each backslash.
str backslash_escape(const str& text);
