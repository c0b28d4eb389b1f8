// The text forms of e-mail addresses: reading the forms that settings,
// account fields, directory entries and scripts hold, and writing the one
// form the system sends.
//
// Read forms (blanks, tabs, CR and LF around them ignored): a bare address
// "local@domain"; an address in angle or square brackets; a display name
// followed by a bracketed address; a display name in double quotes (with
// backslash escapes) followed by any of the other forms.  Written form:
// "%s<%s>", the display name directly followed by the address in angle
// brackets, or the bracketed address alone.
//
// Safe form: a text that holds a control byte inside (CR, LF, NUL, tab, any
// byte below 0x20, DEL) does not parse, so that nothing can follow an
// address in a MAIL FROM or RCPT TO command and no injected line can choose
// the address.  Nesting of quotes and brackets is bounded.
//
// Pure functions of their arguments.
#pragma once

#include "core/str.h"

// True when an address with a non-empty local part and a non-empty domain
// part was found; the outputs are cleared first and hold what was found
// either way.
bool parse_email_address(const str& text, str& display_name, str& address);
// "%s<%s>".
str format_email_address(const str& display_name, const str& address);
// The written form of the parsed text; empty when it does not parse.
str normalize_email_address(const str& text);
// True when a byte is below 0x20 or is DEL: such a text is no address and
// may not follow MAIL FROM or RCPT TO.
bool holds_control_byte(const str& text);
// True when the text holds an "@" after its first byte (a text that may be
// an account name or an address).
bool is_email_address(const str& text);
