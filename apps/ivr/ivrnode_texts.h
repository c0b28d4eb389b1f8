// The texts of IVR nodes that come from administrators and from outside web
// services: the entries of a node's control list, their parameters and
// placeholders, the response patterns of its Action URL, and the SOAP
// answer "IVROutput" to its request (apps/soap_bodies.h).
//
// Pure functions of their arguments: no tables, no logging.  Each makes one
// pass over its input (the XML reader never recurses), so an answer of any
// shape costs time in proportion to its length; what a web server sends is
// already bounded by the HTTP client.
#pragma once

#include <map>
#include <vector>

#include "core/str.h"
#include "core/variable_text.h"

// One "action:" entry of a control list: its lower-cased name and its
// parameters (a later pair of the same key replaces an earlier one; pairs
// with an empty key are dropped).
struct ivrnode_action {
    str name;
    std::map<str, str> parameters;
};

// Whether the entry's scheme (the text before its first ":", leading ":"
// skipped) is "action", in any case.
bool ivrnode_is_action(const str& entry);
// The name and parameters of an action entry.
ivrnode_action parse_ivrnode_action(const str& entry);

// The parameter form-decoded ("+" a blank) with every "{name}" replaced by
// the variable of that name, or removed when there is none.  A "}" before
// the first "{" of what is left ends the expansion.  Replaced text is never
// scanned again, so a value that brings back a placeholder is inserted as
// it is and the expansion always ends.
str ivrnode_expand_parameter(const str& value, const variable_map& variables);

// The response patterns D REGEX D REPLACEMENT D FLAGS, separated by blanks
// or tabs; blanks inside the regular expression (between the first and the
// second D) belong to the pattern.  A pattern cut off inside its regular
// expression is dropped.
std::vector<str> ivrnode_response_patterns(const str& text);

// The children of the "IVROutput" elements of a SOAP answer (names compared
// without prefix and case; a later element wins).  All empty when the body
// is no "Envelope" or holds none.
struct ivr_output {
    str destination;
    str wav_file;
    str clear;
};
ivr_output parse_ivr_output(const str& body);

// The extra header lines of the request.
constexpr const char* ivr_input_headers = "SOAPAction: IvrInput\r\nContent-Type: text/xml\r\n";
