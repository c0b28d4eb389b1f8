// The SOAP requests the call applications post to outside web services,
// and the JSON form of an agent group's report: an IVR node hands its
// caller's input over ("IVRInput"), an agent group reports each event of a
// call in its queue ("ACDWelcome", or one JSON object).  Pure text work:
// every inserted value is escaped for the body it enters (an agent's name
// with "&" would otherwise break the document), elements keep their order,
// and the SOAP bodies travel in the envelope of the SOAP API's answers.
#pragma once

#include <cstdint>

#include "core/str.h"

// One agent-group call event as posted.
struct acd_event {
    str call_id;
    str from;
    str to;
    str state;
    str extension;         // the agent who took the call
    int32_t duration = 0;  // seconds since the queue entry
    str agent;             // the extension of the leg that answered
    str reason;
};

// The enveloped "IVRInput" with all five children, an empty value as a
// start tag directly followed by its end tag.
str soap_ivr_input_request(const str& call_id, const str& output, const str& from, const str& to, const str& address);
// The enveloped "ACDWelcome": State always, Extension, Agent and Reason
// only when set.
str soap_acd_welcome_request(const str& group_name, const acd_event& event);
// The same report as one JSON object on one line, every member present and
// the duration a bare number.
str acd_event_json(const str& group_name, const acd_event& event);
