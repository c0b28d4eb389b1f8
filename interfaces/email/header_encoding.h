// The header lines of outgoing e-mail (RFC 5322, RFC 2047).
//
// A header value that is plain printable ASCII and fits the line goes out as
// it is; any other value is written as encoded words in the Q encoding with
// charset UTF-8, folded into continuation lines of at most 71 columns.  So
// no byte of a value can end the header line or start another: CR and LF
// become "=0D" and "=0A" inside an encoded word.  A fold never splits a
// UTF-8 character between two encoded words (RFC 2047 section 5: each word
// holds whole characters).
//
// Pure functions of their arguments.
#pragma once

#include "core/str.h"

// True when the value holds a byte below 0x20 or above 0x7E (tab, control
// bytes, DEL, every byte of a UTF-8 sequence), or "=" directly followed by
// "?" (which a reader would take for the start of an encoded word).
bool needs_header_encoding(const str& value);

// "Name: value" without the line end.  A value that needs encoding, or whose
// line would pass 71 columns, becomes "Name:  =?UTF-8?Q?...?=" (two blanks
// after the colon) with continuation lines " =?UTF-8?Q?...?=" joined by CR
// LF.  With `address` set, the part from the value's last "<" on (an
// address in angle brackets) stays unencoded after the encoded display
// name, on the same line or, when it would pass column 71, on a line of its
// own (the blanks that end the display name are left to that separating
// blank); an address part that itself needs encoding is encoded with the
// rest.
str mime_encoded_header_line(const str& name, const str& value, bool address);
