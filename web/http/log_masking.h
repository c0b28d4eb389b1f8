// Secrets out of the web server's log lines.
//
// Every web and REST log line that shows a request head, a query, a form or
// a JSON body takes its text through these functions, which write
// "********" in place of:
//  - the values of the headers Authorization, Proxy-Authorization and
//    Cookie;
//  - the values of parameters (query, form) and JSON members whose name
//    contains "pass", "pin", "secret", "token", "auth", "hash" or "key",
//    compared without regard to case;
//  - the "value" of an object whose "action" is "auth" (the session login
//    of the WebSocket clients);
//  - the content of XML elements whose local name (without a namespace
//    prefix) is such a name (the CSTA login's password), and of a
//    "Value" element whose sibling "Name" or "Parameter" holds such a
//    name (table and setting writes of SOAP).
// A JSON text that does not parse (or nests deeper than
// `log_mask_max_depth`), or an XML text whose tags do not nest and match,
// is not shown at all, only its length: its secrets cannot be found.
// Everything else is copied unchanged.
//
// Pure functions: no state, no lock.
#pragma once

#include "core/str.h"

constexpr const char* log_mask = "********";
constexpr int log_mask_max_depth = 32;

// True for a parameter or member name that holds a secret.
bool is_secret_name(const str& name);
// A header block (request or status line first, then header lines): the
// secret headers' values masked, and the query of the request line.
str mask_head(const str& head);
// name=value pairs joined by "&" (query or form body).
str mask_params(const str& text);
str mask_json(const str& text);
// An XML document, or the content of an element (several elements and
// text).
str mask_xml(const str& text);
// A body by its content type: JSON, a form, or else unchanged.
str mask_body(const str& content_type, const str& body);
// A whole request or response: the head, then the body by the head's
// Content-Type.
str mask_message(const str& message);
