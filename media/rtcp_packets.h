// RTCP packets of a call port (RFC 3550): building the sender report,
// SDES and BYE that a port sends, and walking the compound packets it
// receives.  Pure functions over bytes and counters; the port's timer,
// sockets and SRTCP protection use them.
//
// Received packets are bounded by the datagram: every length field is
// clipped at its end, and fields read past the end count as missing bytes
// (a shorter big-endian value), so nothing here reads outside the packet
// and nothing is rejected for being short.  A walk visits at most one
// packet per 4 bytes of the datagram.
#pragma once

#include <cstdint>

#include "core/str.h"

// An instant as NTP time: seconds since 1900 and a 32-bit fraction from
// the millisecond part of the wall clock.
struct rtcp_ntp_time {
    uint32_t seconds = 0;
    uint32_t fraction = 0;
    // The middle 32 bits, as LSR and DLRR carry them.
    uint32_t middle() const { return seconds << 16 | fraction >> 16; }
};
rtcp_ntp_time rtcp_ntp_of(uint64_t wall_ms);

// What a sender report holds: the port's own sending counters and one
// report block about the received stream.
struct rtcp_sr_fields {
    str ssrc;                    // ours, 4 bytes
    uint64_t now_ms = 0;         // wall clock of the report
    int32_t tx_timestamp = 0;    // current RTP timestamp
    uint32_t tx_packets = 0;
    uint32_t tx_octets = 0;
    str remote_ssrc;             // the reported stream, 4 bytes
    uint32_t rx_packets = 0;
    uint32_t missing_frames = 0;  // reported as lost
    int32_t rx_ext_seq = 0;
    int32_t jitter_ms = 0;
    str last_sr;                 // middle 32 bits of the far end's last SR; empty when none
    uint64_t last_sr_time = 0;   // wall-clock ms of its arrival
};

// Finishes one RTCP packet: the length field, and padding (with the P bit)
// up to a multiple of 4 bytes.  An empty body stays empty.
str get_rtcp_packet(const str& body);
// The body of an SR (packet type 200) with exactly one report block.
str rtcp_sender_report(const rtcp_sr_fields& f);
// The fraction lost of the report block: missing × 256 / (received +
// missing), 0 when both are 0, at most 255.
uint8_t rtcp_fraction_lost(uint32_t rx_packets, uint32_t missing_frames);
// The body of an SDES packet (202) with the CNAME and TOOL items.
str rtcp_sdes(const str& ssrc, const str& cname, const str& tool);
// The body of a BYE packet (203) with a reason text (at most 255 bytes).
str rtcp_bye(const str& ssrc, const str& reason);

// Walks a compound packet: calls visit(type, packet) for each RTCP packet
// from the start while more than 4 bytes remain; each packet is (length
// field + 1) × 4 bytes, fewer at the end of the datagram.
template <class Visit>
void rtcp_walk(const str& compound, Visit&& visit) {
    const int size = compound.length();
    for (int at = 0; at < size - 4;) {
        int length = (compound.at(at + 2) << 8 | compound.at(at + 3)) + 1;
        int take = length * 4 > size - at ? size - at : length * 4;
        visit(compound.at(at + 1), compound.substr(at, take));
        at += take;
    }
}

// Walks the report blocks of an XR packet (207) from byte 8 while at least
// 4 bytes remain: visit(block type, block), each block (length field + 1)
// × 4 bytes, fewer at the end.
template <class Visit>
void rtcp_xr_walk(const str& xr, Visit&& visit) {
    const int size = xr.length();
    for (int at = 8; size - at >= 4;) {
        int length = (xr.at(at + 2) << 8 | xr.at(at + 3)) + 1;
        int take = length * 4 > size - at ? size - at : length * 4;
        visit(xr.at(at), xr.substr(at, take));
        at += take;
    }
}

// The big-endian value of n bytes at `at`; bytes past the end are missing
// (the value is that of the bytes present).
uint32_t rtcp_field(const str& packet, int at, int n);

// What a received SR says (byte offsets of RFC 3550 section 6.4.1).
struct rtcp_sr_view {
    uint32_t ntp_seconds = 0;
    uint32_t ntp_fraction = 0;
    uint32_t rtp_timestamp = 0;
    uint32_t packets = 0;
    uint32_t octets = 0;
    str lsr_of_sender;  // bytes 10-13: the middle of its NTP timestamp
};
rtcp_sr_view rtcp_read_sr(const str& sr);

// Walks the report blocks of an SR from byte 28 in steps of 24 bytes while
// the position is inside the packet (the count field is not consulted):
// visit(block), each block cut at the end of the packet.
template <class Visit>
void rtcp_sr_blocks(const str& sr, Visit&& visit) {
    for (int at = 28; at < sr.length(); at += 24) visit(sr.substr(at, 24));
}

// Round trip of a report block or DLRR sub-block in 1/65536 s: the middle
// of now's NTP time minus LSR minus DLSR, in 32-bit arithmetic.
int32_t rtcp_round_trip(uint64_t now_ms, uint32_t lsr, uint32_t dlsr);
