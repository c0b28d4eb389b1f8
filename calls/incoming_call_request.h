// The control half's record of one incoming INVITE, as the server half
// describes it in message 31 (a held INVITE whose caller is to be
// authorised) and message 32 (a new call that a call port took up).  Built
// empty for each message, filled by `decode_incoming_call`, handed to call
// routing and dropped when the handler returns.
//
// Control timer thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "sip/name_addr.h"
#include "sip/sip_uri.h"

struct incoming_call_request {
    str payload;             // the message as received
    str port;                // 19: the call port's index, decimal
    str call_id;             // 131
    sip_uri called;          // 150: P-Called-Party-ID, else the request URI
    name_addr from;          // 57
    name_addr to;            // 144
    name_addr contact;       // 34: the first Contact
    name_addr diversion;     // 42
    str trunk;               // 146: the trunk the server half identified
    str replaces;            // 116
    str codec;               // 27: the port's codec number
    str preferred_identity;  // 65
    str asserted_identity;   // 93
    str remote_party_id;     // 122
    str registration;        // 64: Call-ID of the caller's registration
    str source;              // 145: "transport:address:port"
    str request_text;        // 15: the INVITE as received
    str source_address;      // 4: the sender's address bytes
    int32_t source_port = 0; // 101
    bool privacy = false;    // 103: exactly "true"
    str auto_answer;         // 5: "true" when the INVITE asks for it
    std::vector<str> history_info;  // 62, in order
    str connection;          // 132: the port's connection key
    str user_agent;          // 154
};

// Fills the record from a message's items; items of other tags are
// skipped, a repeated single item keeps its last value, missing items leave
// their fields empty, 0 or false.
void decode_incoming_call(const str& payload, incoming_call_request& request);
