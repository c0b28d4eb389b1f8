// Stand-in for the call port operations of the RTP media path, the media time-outs, the conferences, the fax sessions and the packet capture.
// Each does the least the port table and the dialog preparation rely on
// and is replaced by its owner's code.
#include "media/call_port.h"
#include "media/call_port_table.h"

#include "core/random.h"

// Media time-outs: the forced clean-up releases the port.
void call_port::rtp_hangup(int32_t port_index) { erase_call_port(port_index); }

// RTP media path: the listener relation is dropped by the caller.
void call_port::remove_listener(int32_t) {}

// RTP media path: pass-through is never chosen before it exists.
void call_port::determine_pt_mode() {}

// Media time-outs: the time-out is noted; nothing is armed yet.
void call_port::set_rtp_timeout(int32_t seconds) { rtp_timeout = static_cast<uint32_t>(seconds); }

// Media time-outs: the reason is noted; nothing is armed yet.
void call_port::set_abs_timeout(int32_t, const str& reason) { abs_reason = reason; }

// Conferences: membership is the number alone.
void call_port::set_conference(uint32_t conference) { conference_id = conference; }

// Packet capture: no capture is ever open.
void call_port::pcap_close() {}

// Packet capture: with no capture open a packet has nowhere to go.
void call_port::pcap_add_sip(const str&, const ip_adr&, const ip_adr&) {}

// RTP media path: the destination is the SDP's address when usable.
bool call_port::update_rtp_dest() {
    if (sdp_media_adr.is_empty()) return false;
    rtp_dest = sdp_media_adr;
    return true;
}

// RTP media path: a random even port of the range.
int32_t next_media_port(int32_t begin, int32_t end) {
    if (begin <= 0 || end <= begin) {
        begin = 49152;
        end = 57344;
    }
    return random_range(begin, end) & 0xFFFE;
}

// RTP media path: the destination is taken when unset or forced.
void relay_set_rtp_dest(relay_socket_pair& pair, int32_t, const ip_adr& destination, bool force) {
    if (!force && !pair.rtp_dest.is_empty()) return;
    pair.rtp_dest = destination;
    pair.rtp.set_destination(destination);
}
void relay_set_rtcp_dest(relay_socket_pair& pair, int32_t, const ip_adr& destination, bool force) {
    if (!force && !pair.rtcp_dest.is_empty()) return;
    pair.rtcp_dest = destination;
    pair.rtcp.set_destination(destination);
}

// Fax sessions: no fax ever runs, and a T.38 offer is not taken.
bool call_port::t38_active() const { return false; }
void call_port::t38_take_sdp(const sdp_session&) {}
bool call_port::t38_take_offer(const sdp_session&) { return false; }
