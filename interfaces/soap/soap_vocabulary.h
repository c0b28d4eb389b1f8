// The words of the SOAP API: how its requests are read and how its answers
// are written, shared by every action.
//
// Reading: an action's request is the raw content of its element (the text
// between its start and end tags, not entity-decoded).  `soap_children`
// takes the child elements of such a content in document order, each with
// its local name (the tag without a namespace prefix, as written) and its
// entity-decoded text; text between elements, comments and processing
// instructions are skipped.  Which names an action reads and whether case
// matters is the action's business.
//
// Writing: every answer of the API's own actions is one response element
// ("<sns:NAME>" ... "</sns:NAME>") inside the SOAP 1.1 envelope of
// channel/message.h, with fixed field tags around the values ("<Index>",
// "<Ok>").
//
// Bounds: the walk is linear in the content (the XML reader never
// recurses) and keeps at most `soap_max_children` children of one element;
// the rest are dropped with one log line.  What one request may carry at
// all is bounded by the web server's body limits.
//
// Pure text work apart from the log lines; no tables, no locks.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"

constexpr int soap_max_children = 1000;

struct soap_child {
    str name;     // local name, as written
    str text;     // content with the XML entities decoded
    str content;  // raw content
    str element;  // the whole element as written, for its attributes
};

// The local name of a tag: the text after its first ":" up to the next
// one, or the whole tag when that is empty.
str soap_local_name(const str& tag);
// The child elements of the content, in document order (see the header).
std::vector<soap_child> soap_children(const str& content);

// The response element around the body, in the envelope.
str soap_reply(const char* element, const str& body);
// "<Ok>true</Ok>" or "<Ok>false</Ok>".
str soap_ok(bool ok);
// "<Index>N</Index>".
str soap_index(int32_t id);

// A parameter map of an action: lower-cased local name to text, the later
// of two equal names winning, in unsigned byte order of the names.
using soap_parameters = std::map<str, str>;
// The children of the content as a parameter map.
soap_parameters soap_parameter_map(const str& content);
// Removes the entry of that (lower-case) name from the map; its text, or
// empty.
str soap_take(soap_parameters& parameters, const char* name);

// A log line of an action (SOAP, level 5) with an empty attachment; the
// format takes one text.
void soap_log(const char* format, const str& value);
// "Invalid SOAP message" (SOAP, level 5) with the action's content, its
// secrets masked, as the line's attachment.
void soap_log_invalid(const char* text, const str& content);
// A parameter read from a request, at level 9 ("Other parameter %s, %s"
// and the like: the format takes the name and the value); the value of a
// secret name is shown as "********".
void soap_log_parameter(const char* format, const str& name, const str& value);
