// SDP session descriptions (application/sdp bodies): the model that the
// call ports build their offers and answers on, its reader, its printer and
// the attribute and direction queries.
//
// The model is shallow: the lines the system needs as fields (origin,
// session name, connection address, bandwidth, timing, each media line) are
// split into fields; every other line is kept whole and printed back as it
// came.  The printer writes "IN {x-pre-ipv}" as network and address type;
// the control half replaces the placeholder with IP4 or IP6 for the
// connection that finally carries the message.
//
// Reading never fails and validates nothing.  A body read from a packet
// gives at most `sdp_max_media` media descriptions, `sdp_max_lines` kept
// lines per description (and session attributes) and `sdp_max_formats`
// formats per media line; the rest is dropped.
#pragma once

#include <vector>

#include "core/str.h"

constexpr int sdp_max_media = 32;
constexpr int sdp_max_lines = 256;
constexpr int sdp_max_formats = 128;

// One media description: its m= line split into words, and its other lines.
struct sdp_media {
    str type;                  // "audio", "video", "image", ...
    str port;                  // as written, possibly "port/count"
    str protocol;              // "RTP/AVP", "RTP/SAVP", "udptl", ...
    std::vector<str> formats;  // payload type numbers or format names
    // The later lines of the description, whole, without the direction
    // attributes: rtpmap, fmtp, crypto, ptime, media-level c= and b=, ...
    std::vector<str> lines;
    // The direction attribute that applies ("a=sendrecv", "a=sendonly",
    // "a=recvonly" or "a=inactive"), whole; empty when none.  Not printed:
    // a caller that wants one on the wire puts it into `lines`.
    str direction;

    // Value of the first attribute line "a=name[:value]" of that name.
    str get_attribute(const str& name) const;
    // Values of all attribute lines of that name, in order.
    std::vector<str> get_attributes(const str& name) const;
};

class sdp_session {
public:
    // A new local session: origin user and session name "-", timing "0 0",
    // session id and version a fresh random number.
    sdp_session();
    // A received session: every field empty, then filled by `parse`.
    explicit sdp_session(const str& text);

    // The values of a new local session again, with a new session id.
    void reset();
    // A copy whose texts share this session's buffers, the short ones too (a
    // plain copy gives each a private block): for the copy that a message
    // body takes on this thread until the message is printed, some forty
    // texts for an audio offer.
    sdp_session shared_copy() const;
    void parse(const str& text);
    // The SDP text, each line ended by CR LF; crypto attribute lines and the
    // secure RTP profiles are written only when `with_crypto` is set.
    str print(bool with_crypto) const;

    // Equal when both print the same text without crypto.
    bool equals(const sdp_session& other) const;
    bool differs(const sdp_session& other) const { return !equals(other); }
    // No media description, or the first one has no formats.
    bool is_empty() const;
    // The direction word of the first audio description ("" when it has
    // none); "sendrecv" when there is no audio description.
    str audio_direction() const;
    // Every audio description gets "a=" + the word as its direction.
    void set_audio_direction(const str& direction);
    // Value of the first session-level attribute of that name.
    str get_attribute(const str& name) const;

    str origin_user;
    str session_id;
    str session_version;
    str origin_address;
    str timing;
    str session_name;
    str bandwidth;
    str connection_address;
    std::vector<str> attributes;  // session-level a= lines, whole, without directions
    std::vector<sdp_media> media;
    // "offer", "answer" or empty: what this SDP is in the exchange (the
    // type of a browser client's session description); not printed.
    str role;

private:
    struct blank {};
    // Every field empty (the start of `shared_copy`).
    explicit sdp_session(blank) {}
};

// True for exactly "a=sendrecv", "a=sendonly", "a=recvonly" or "a=inactive".
bool is_sdp_direction(const str& line);
// True when the text before the line's first ":" is exactly "a=crypto".
bool is_sdp_crypto(const str& line);
