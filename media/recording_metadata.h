// The recording metadata a call port sends to a SIP recording server: the
// RFC 7865 document ("application/rs-metadata+xml") that travels next to the
// SDP in the INVITE to the recorder (RFC 7866, the port acting as session
// recording client).
//
// A port's record is empty from its construction, filled once when the port
// becomes the call to a recorder, read when its INVITE is built, and emptied
// when the port is cleared.  Only the parts a recorder call fills are kept:
// the start time, the session and one participant per recorded port.
// Server timer thread, under srv_run_mutex, like the port itself.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/str.h"

struct recording_participant {
    str participant_id;                       // the participant's SIP Call-ID
    std::vector<std::pair<str, str>> name_ids;  // address of record, display name
};

struct recording_metadata {
    str start_time;
    str session_id;
    std::vector<recording_participant> participants;

    // No document is sent while the session has no id.
    bool empty() const { return session_id.empty(); }
    void clear() { *this = recording_metadata(); }
};

// "YYYY-MM-DDTHH:MM:SSZ" of a Unix time, in universal time.
str recording_time_text(uint32_t unix_time);
// The XML document; every text escaped for XML.
str recording_metadata_xml(const recording_metadata& metadata);
