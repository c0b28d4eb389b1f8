// The recording metadata a call port sends to a SIP recording server: the
// RFC 7865 document ("application/rs-metadata+xml") that travels next to the
// SDP in the INVITE to the recorder (RFC 7866, the port acting as session
// recording client).
//
// A port's record is empty from its construction, filled once when the port
// becomes the call to a recorder, read when its INVITE is built, and emptied
// when the port is cleared.  The recorder call fills only the start time,
// the session id and one participant per recorded port; the rest of the
// record is there for callers that describe more.
// Server timer thread, under srv_run_mutex, like the port itself.  Lists
// keep insertion order; times are recording_time_text texts.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/str.h"

struct recording_group {
    str group_id;
    str associate_time;
    str disassociate_time;
};

struct recording_session {
    str session_id;
    std::vector<str> sip_session_ids;
    std::vector<str> reasons;
    str group_ref;
    str start_time;
    str stop_time;
};

struct recording_participant {
    str participant_id;                         // the participant's SIP Call-ID
    std::vector<std::pair<str, str>> name_ids;  // address of record, display name
};

struct recording_stream {
    str stream_id;
    str session_id;
    str label;
};

struct session_recording_assoc {
    str session_id;
    str associate_time;
    str disassociate_time;
};

struct participant_session_assoc {
    str participant_id;
    str session_id;
    str associate_time;
    str disassociate_time;
};

struct participant_stream_assoc {
    str participant_id;
    std::vector<str> send;
    std::vector<str> recv;
};

struct recording_metadata {
    str start_time;
    str end_time;
    std::vector<recording_group> groups;
    recording_session session;
    std::vector<recording_participant> participants;
    std::vector<recording_stream> streams;
    std::vector<session_recording_assoc> session_recording_assocs;
    std::vector<participant_session_assoc> participant_session_assocs;
    std::vector<participant_stream_assoc> participant_stream_assocs;

    // No document is sent while the session has no id.
    bool empty() const { return session.session_id.empty(); }
    void clear() { *this = recording_metadata(); }
};

// "YYYY-MM-DDTHH:MM:SSZ" of a Unix time, in universal time.
str recording_time_text(uint32_t unix_time);
// The XML document; every text escaped for XML.
str recording_metadata_xml(const recording_metadata& metadata);
