// The header values of an outgoing trunk INVITE: From, To, the identity
// headers, Privacy, the charging vector, the Request-URI, the outbound
// proxy, further header text, Diversion and an emergency call's
// geolocation.  A trunk with a script ("code") leaves them to the script;
// every other trunk writes them from its header templates
// (trunks/header_templates.h) over the call's variables
// (trunks/header_variables.h).
//
// Values hold caller-controlled text: an output that contains CR, LF or NUL
// is dropped (that header is not sent) with a TRUNK line at level 3, so no
// caller can add header lines of their own.  Nothing here refuses a call:
// what cannot be built stays empty.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <map>

#include "core/str.h"
#include "trunks/header_variables.h"

struct trunk_headers {
    str from, to, pai, ppi, rpid, privacy, charging_vector, request_uri, outbound, other, diversion, geolocation;
};

// The trunk script's answer: header key (any case) to text, and whether it
// handled the call (not handled: the script engine refused the trunk's
// script, and its templates apply).  Installed by the script engine;
// absent, a trunk with a script gets no answer and every output stays
// empty.
struct trunk_script_answer {
    bool handled = false;
    std::map<str, str> values;
};
struct trunk_script_call {
    int32_t trunk = 0;
    int32_t account = 0;
    int32_t call = 0;
    bool blocked = false;
    str destination;  // the Request-URI text
    str ani;
    str display;
    str destination_user;
};
struct trunk_header_services {
    trunk_script_answer (*js_trunk_call_headers)(const trunk_script_call& call) = nullptr;
};
trunk_header_services& trunk_header_services_to_install();

void build_trunk_headers(const trunk_call_request& request, trunk_headers& out);

// A dialled destination as a SIP URI: a text with something after an '@'
// read as a URI (scheme "sip" added when it has none), otherwise the user
// part of a URI at the domain's name.
str destination_sip_uri(const str& text, int32_t domain);
