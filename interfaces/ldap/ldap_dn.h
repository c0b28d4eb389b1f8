// The values of the directory's names: a display name as the value of the
// "cn=" of an entry's name, and back.
//
// Escaping follows the characters that RFC 4514 section 2.4 names, with
// this server's rule for '=' and NUL: a value that needs no escape (no
// leading blank or '#', no trailing blank, no NUL, '"', '+', ',', ';', '<',
// '>' or '\') is written as it is, '=' included; one that needs an escape
// gets a backslash before each of those characters and before '='.  A NUL
// byte is never escaped.  Unescaping drops the backslash of every "\x" pair;
// hexadecimal pairs are not decoded, so an escaped name and its base name
// round-trip.
//
// Pure functions of their arguments.
#pragma once

#include "core/str.h"

str ldap_escape_dn_value(const str& value);
// The value without its escapes (unchanged when it holds no backslash).
str ldap_unescape_dn_value(const str& value);
// Each backslash that a byte follows is replaced by that byte; a final lone
// backslash stays.
str ldap_remove_escapes(const str& value);
