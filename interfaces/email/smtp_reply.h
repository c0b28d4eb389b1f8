// Reading an SMTP server's replies (RFC 5321 section 4.2): where a reply
// ends, its code, and the capabilities of an EHLO reply.
//
// A reply is complete once the received text ends with a line break and
// holds a final line (three characters and a blank); the last such line
// gives the code.  Capability lines ("250-" or "250 ") are read on the way:
// "AUTH" with its mechanisms (PLAIN whenever listed, LOGIN only without
// PLAIN; other mechanisms and the old "AUTH=" form are ignored) and
// "STARTTLS".
//
// Pure functions of their arguments; the input is outside input (the
// server's bytes) and is read without bound here: the client bounds what it
// keeps (`smtp_input_limit`).
#pragma once

#include <cstdint>

#include "core/str.h"

// The most a server may send without completing a reply.
constexpr int32_t smtp_input_limit = 65536;

struct smtp_capabilities {
    str auth_mechanism;           // "", "PLAIN" or "LOGIN"
    bool starttls_noted = false;  // a STARTTLS line while STARTTLS is wanted
};

// The lines of `input` in order, each without one trailing CR: an empty line
// (as after the last line break) ends the reading, empties `input` and gives
// the code found so far (0 when none); a line of one to three bytes, or text
// that does not end with a line break, gives 0 and leaves `input` as it is
// (more is to come).  The capability lines update `caps`: the mechanism
// persists from call to call, `starttls_noted` is set when a STARTTLS line
// is read while `starttls_wanted` (setting smtp_starttls "true").
int32_t parse_smtp_reply(str& input, smtp_capabilities& caps, bool starttls_wanted);

// True when the text has at least 16 bytes and each is CR, LF or between
// 0x20 and 0x7F: plain text where TLS records were expected.
bool looks_like_plain_text(const str& text);
// True when a byte is neither CR, LF nor between 0x20 and 0x7F: binary data
// where a plain greeting was expected.
bool holds_binary_byte(const str& text);
