// Reading the fixed parts of a received RTP packet.
//
// The header walk is bounded by the datagram: a packet whose CSRC list or
// header extension claims more bytes than it holds has no header length
// (-1) and is dropped by the caller.  Everything here reads at most the
// datagram's own bytes.
#pragma once

#include <cstdint>

#include "core/str.h"

// 12 bytes, the CSRC list (4 per entry, count in the low 4 bits of byte
// 0) and, with the X bit (0x10 of byte 0), the extension: a 4-byte word
// with the 16-bit length in 32-bit words, then that many words.  -1 when
// that is longer than the datagram (or the datagram is shorter than 12).
int rtp_header_length(const str& datagram);
// Big-endian fields.
uint32_t rtp_u16(const str& datagram, int at);
uint32_t rtp_u32(const str& datagram, int at);
