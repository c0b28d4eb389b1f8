// The SDP that a browser client gets: plain SIP SDP rewritten for a WebRTC
// stack.
//
// The SIP side produces RTP/AVP SDP without ICE credentials of this call
// or a DTLS fingerprint.  `rewrite_sdp_for_browser` turns it, line by line,
// into what a browser accepts: the UDP/TLS/RTP/SAVPF profile, our ICE user
// fragment and password, our DTLS-SRTP fingerprint and setup role, and, in
// the audio section of a BUNDLE body, only the codecs the call ports offer
// to browsers (PCMU, PCMA, G.722, G.729, telephone-event).  A body without
// a BUNDLE group gets the whole ICE/DTLS set inserted before its
// "a=sendrecv" line; a held body (sendonly, recvonly, inactive) gets none.
// SDES crypto lines never pass: the keys come from DTLS.
//
// The same pass reads the media address (last c= line) and port (last m=
// line) that the host candidate announces.
//
// Pure function of its inputs; the body comes from the far end of a call,
// so every line is taken as text of any form: a line without '=' or with
// too few words is copied or dropped, never trusted.
#pragma once

#include "core/str.h"

enum class browser_sdp_kind { offer, answer };

struct browser_sdp {
    str sdp;            // every line ends in CR LF; empty when the body had no lines
    bool bundle = false;  // the body carried "group:BUNDLE 0 1" or "group:BUNDLE audio video"
    str media_address;  // third word of the last c= line
    str media_port;     // second word of the last m= line
};

// `message` is a whole SIP message; its body is everything after the first
// "\r\n\r\n" (none without one).  `fingerprint` is upper-case hex pairs
// joined by ':'.
browser_sdp rewrite_sdp_for_browser(const str& message, browser_sdp_kind kind, const str& ice_ufrag,
                                    const str& ice_password, const str& fingerprint);
