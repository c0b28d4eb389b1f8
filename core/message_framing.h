// Cutting text messages (SIP over stream transports, HTTP) out of a receive
// buffer.
//
// A message is a header block of lines ending with CR LF or LF, closed by an
// empty line, and a body whose length the Content-Length header (compact form
// "l") gives.  Blank lines and filler bytes before a message are skipped.  The
// functions only read the buffer; the caller removes what it consumed.
//
// A Content-Length that is not a plain decimal number (negative, signed,
// non-numeric) or that does not fit, together with the head, into a 32-bit
// length is a framing error: the message is never cut shorter or at a wrapped
// length.  So are several Content-Length lines whose values differ: which
// one a peer takes is unknown.  A caller that passes `bad_length` learns of it and closes the
// stream; otherwise the message simply never completes.
#pragma once

#include "core/str.h"

// Index of the first byte that is not NUL, tab, LF, CR or blank (the length
// when there is none).
int message_start(const str& buffer);
// The index just past the empty line that closes the header block (CR LF CR
// LF, CR CR or LF LF), searched from message_start; 0 while incomplete.
int message_head_end(const str& buffer);
// The header lines and the empty line, without the leading filler; empty
// while incomplete.
str message_head(const str& buffer);
// Everything after the header block; empty while it is incomplete.
str message_body(const str& buffer);
// The first complete message without the leading filler, or empty while it is
// incomplete.  Mode 1: a missing or empty Content-Length means no body; any
// other mode: the message is the rest of the buffer.  On a framing error the
// result is empty and *bad_length (when given) is set; it is cleared
// otherwise.
str message_complete(const str& buffer, int mode, bool* bad_length = nullptr);
// message_complete with mode 1 that also stores the value of the "Expect"
// header in `expect` as soon as the header block is complete.
str message_complete_expect(const str& buffer, str& expect, bool* bad_length = nullptr);
// True when one of the text's lines (str::take_line) equals `line`.
bool contains_line(const str& text, const str& line);
