// The ring-tone header of an INVITE: the ring tone the control half chose,
// written the way the called phone (known by its User-Agent) understands it
// — Alert-Info, Call-Info or Answer-Mode.
//
// The ring-tone table and the placeholder expansion belong to device
// provisioning, which fills `ringtone_services`; until it does, every ring
// tone counts as unknown and the INVITE goes out without the header.
#pragma once

#include <map>
#include <vector>

#include "core/str.h"
#include "sip/sip_message.h"

// One vendor entry of a ring tone, in the table's order.
struct ringtone_vendor {
    str ua;    // User-Agent pattern; empty matches every phone
    str kind;  // "answer-mode", "call-info" or anything else (Alert-Info)
    str text;  // the header value, with {name} placeholders
};

struct ringtone_services {
    // The vendor entries of the ring tone of that name; false when the table
    // holds no such ring tone.
    bool (*find_ringtone)(const str& name, std::vector<ringtone_vendor>& entries) = nullptr;
    // The text with each {name} replaced by its value in the map (names
    // looked up in lower case; a name the map lacks gives nothing).
    str (*expand_placeholders)(const str& text, const std::map<str, str>& values) = nullptr;
    // The name of the ring tone whose type is intercom, internal or external
    // (empty for none).
    str (*intercom_ringtone)() = nullptr;
    str (*internal_ringtone)() = nullptr;
    str (*external_ringtone)() = nullptr;
};
ringtone_services& ringtone_services_to_install();

// Adds the header of the first vendor entry of ring tone `name` that matches
// `user_agent`; `web_addresses` holds the HTTP and HTTPS base addresses,
// blank-separated.  An unknown ring tone, or one without a matching entry,
// adds nothing (SIP level 3 log); a matching entry with an empty text adds
// nothing silently.
void add_ringtone_header(sip_message& invite, const str& name, const str& user_agent, const str& web_addresses);
