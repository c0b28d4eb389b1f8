// The bytes of a classic libpcap capture file (microsecond timestamps,
// Ethernet link type) for the packets a call port records: RTP, RTCP, SIP,
// DTLS and T.38 as UDP payloads.  The real IP and UDP headers are not
// known to the port, so each record carries synthetic Ethernet, IPv4 or
// IPv6 and UDP headers built from the packet's source and destination.
// Pure functions; the capture writer buffers records and hands them to the
// media file thread.
//
// The family of a record is that of its source (16 address bytes: IPv6);
// a destination of the other family is written with the bytes it has,
// missing ones as zero.  A payload too long for the 16-bit length fields
// (above 65507 bytes over IPv4, 65527 over IPv6) has no record.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"

// The 24-byte file header: magic A1B2C3D4 little-endian (microseconds),
// version 2.4, zone 0, figures 0, snapshot length 65535, link type 1.
str pcap_file_header();

// One record: the 16-byte record header (seconds and microseconds of
// time_us, captured and wire length), Ethernet, IP and UDP headers and the
// payload.  Empty when the source or destination has no address or the
// payload is too long.
str pcap_record(uint64_t time_us, const ip_adr& source, const ip_adr& destination, const str& payload);

// The Internet checksum of RFC 1071 over n bytes, continuing from `sum`
// (the one's-complement sum so far, not yet folded or complemented).
uint32_t pcap_checksum_add(uint32_t sum, const uint8_t* bytes, int n);
// Folds and complements a sum; a result of 0 is written as 0xFFFF.
uint16_t pcap_checksum_finish(uint32_t sum);
