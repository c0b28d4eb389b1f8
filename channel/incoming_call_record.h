// A new incoming call as the server half reports it to the control half
// (message 32, and message 31 that asks whether its caller may be let in):
// the texts of the INVITE that the call routing reads.  Addresses are
// name-addr texts as received; a header that was absent is the empty text.
//
// The record lives for one call of the channel handler (or of the lookup
// script's answer, which fills `caller_display_name`).
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

struct incoming_call_record {
    str message;       // the message as received, which a held call is resumed from
    str port;          // the call port's index, decimal
    str call_id;
    str from;
    str to;
    str contact;       // the first Contact, or empty
    str called_uri;    // P-Called-Party-ID's URI when present, else the Request-URI
    str source;        // source address with transport
    str connection;    // "tcp:<id>" or "tls:<id>"
    str codec;         // the port's codec number
    str trunk;         // "lo" for the loopback trunk, else a trunk id; empty for none
    str replaces;
    str ppi;           // P-Preferred-Identity
    str registration;  // key of the registration the INVITE came from
    bool privacy_id = false;   // the Privacy header holds "id"
    bool auto_answer = false;  // the INVITE asks for auto answer
    str pai;           // P-Asserted-Identity
    str rpi;           // Remote-Party-ID
    str diversion;
    str user_agent;
    std::vector<str> history;  // History-Info entries in the order received
    str packet;        // message 31 only: the INVITE's text
    str source_address;       // message 31 only: the sender's address bytes
    int32_t source_port = 0;  // message 31 only
    // The caller's display name from the lookup script; no message carries it.
    str caller_display_name;
};
