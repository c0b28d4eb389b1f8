// Stand-in for the call port operations of the media time-outs, RTCP, the fax sessions and the conferences.
// Each does the least the port table and the dialog preparation rely on
// and is replaced by its owner's code.
#include "media/call_port.h"
#include "media/call_port_table.h"

// Media time-outs: the forced clean-up releases the port.
void call_port::rtp_hangup(int32_t port_index) { erase_call_port(port_index); }

// Media time-outs: the time-out is noted; nothing is armed yet.
void call_port::set_rtp_timeout(int32_t seconds) { rtp_timeout = static_cast<uint32_t>(seconds); }

// Media time-outs: the reason is noted; nothing is armed yet.
void call_port::set_abs_timeout(int32_t, const str& reason) { abs_reason = reason; }

// Conferences: membership is the number alone.
void call_port::set_conference(uint32_t conference) { conference_id = conference; }

// RTCP: a received report is dropped until RTCP reception exists.
void call_port::on_rtcp(const str&, const ip_adr&, uint64_t) {}

// Fax sessions: a T.38 datagram only counts as media seen until the fax
// engine takes it.
void call_port::receive_t38(const str& datagram, const ip_adr&, uint64_t receive_time) {
    if (!datagram.empty()) last_media_time = receive_time;
}

// RTCP: no report is sent until RTCP sending exists.
void call_port::send_rtcp_update(int32_t) {}

// Fax sessions: no fax ever runs, and a T.38 offer is not taken.
bool call_port::t38_active() const { return false; }
void call_port::t38_take_sdp(const sdp_session&) {}
bool call_port::t38_take_offer(const sdp_session&) { return false; }
