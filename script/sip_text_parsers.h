// SIP header text taken apart for scripts: a URI into its parts, a
// name-addr value (Contact, From, To) into display name, URI, tag and
// parameters, and a Route or Record-Route value into its entries.
//
// Pure text functions, separate from the SIP stack's own URI and name-addr
// types: forgiving (malformed text gives whatever parts are found, never a
// failure), with every loop bounded by the input length; percent-decoding
// at the end of a text reads no byte past it.  The results hold copies.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "core/str.h"

// Names in byte order (unsigned bytes, a proper prefix first).
using sip_text_map = std::map<str, str>;

struct sip_uri_parts {
    str scheme;  // lower case; "sip" when the text has none
    str user;
    str pass;
    str host;  // an IPv6 address without its brackets
    str port;
    sip_text_map headers;     // after "?", percent-decoded
    sip_text_map parameters;  // after ";", percent-decoded; a later value wins
};

struct contact_value {
    str content;                              // up to and including the ">" closing the URI, else all
    str name;                                 // display name, trimmed and unquoted
    str uri;                                  // between "<" and ">", trimmed
    str tag;                                  // empty when there is none
    std::vector<std::pair<str, str>> header;  // other parameters in text order
};

// "%" and two hex digits become their byte; "%" with anything else is
// dropped with the next two bytes (fewer at the end).
str sip_percent_decode(const str& text);

sip_uri_parts parse_sip_uri_parts(const str& text);
contact_value parse_contact_value(const str& text);
// Appends the non-empty entries of the comma-separated list (commas inside
// quotes and angle brackets do not count), trimmed, brackets and
// parameters kept; an entry left inside an open quote or "<" is dropped.
void append_route_entries(const str& text, std::vector<str>& entries);
