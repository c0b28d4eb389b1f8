// DTMF event codes (RFC 4733: 0-9 the digits, 10 '*', 11 '#', 12-15 'A'-'D',
// 16 flash) and the characters they stand for: the character a digit is
// reported to the control half as, the code of a keypad character, and the
// codes carried by an "application/dtmf-relay" body.
//
// The body comes from the far end of a dialog: it is read within its own
// length, and at most dtmf_relay_max_codes codes are taken from one body.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

constexpr int dtmf_relay_max_codes = 64;

// The character that reports an event, which may be a code or a character:
// 0-9, 10 and 11 give '0'-'9', '*' and '#'; those characters stay; 16 gives
// 'R' (flash), 31 'S', 'F' (fax tone) stays.  0 for anything else, the
// codes 12-15 included: such an event is not reported.
int32_t dtmf_report_character(int32_t event);

// The code of a keypad character: '0'-'9' 0-9, '*' 10, '#' 11, 'A'-'D'
// 12-15; -1 for anything else.
int32_t dtmf_event_code(char c);

// The codes of the "Signal=" lines of a dtmf-relay body, in order.  A line
// (ended by CR, LF or CRLF) counts when its text before the first '=' is
// exactly "Signal"; its value runs to the next '=' and is trimmed of blanks,
// tabs, CR and LF.  A whole integer ("-" allowed) is its value; "*" 10,
// "#" 11, one of "A"-"D" 12-15; anything else, an integer outside 32 bits
// included, 16.
std::vector<int32_t> parse_dtmf_relay_body(const str& body);
