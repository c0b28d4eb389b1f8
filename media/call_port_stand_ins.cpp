// Stand-in for the call port operations of the RTP media path, the media time-outs, the conferences and the packet capture.
// Each does the least the port table and the dialog preparation rely on
// and is replaced by its owner's code.
#include "media/call_port.h"
#include "media/call_port_table.h"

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
