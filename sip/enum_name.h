// The ENUM domain name of a telephone number (RFC 6116): where a request
// marked for ENUM looks up its NAPTR records.
//
// Pure function; any thread.
#pragma once

#include "core/str.h"

// The digits of the number in reverse order, each followed by ".", then the
// domain: "+123" and "e164.arpa" give "3.2.1.e164.arpa".  Characters that
// are neither digits nor letters ("+", "-", blanks) are skipped; a number
// with a letter gives "", and so does one without digits.
str enum_domain_name(const str& number, const str& domain);
