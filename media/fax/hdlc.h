// HDLC frames of the T.30 control channel: the 16-bit frame check sequence,
// its repair of one or two flipped bits, and the bit text of a frame to send
// (flags, bit stuffing).
//
// Scale and hazards: frames are short (T.30 frames are a few dozen octets).
// Repair of a frame of n octets works from a table of the CRC syndrome of
// each of its 8n bits, sorted once: O(n log n) whatever the damage, so a
// noise frame never costs the quadratic number of CRC passes that flipping
// every pair of bits in turn would.
#pragma once

#include <cstdint>

#include "core/str.h"

// The longest frame (FCS included) the receivers keep and repair; T.30
// frames stay far below it.
constexpr int hdlc_max_frame = 512;

// Appends the FCS (CRC with the reflected polynomial 0x8408 from 0xFFFF,
// complemented, low octet first).
void hdlc_add_fcs(str& frame);
// True when the CRC over all octets, FCS included, ends at 0xF0B8.
bool hdlc_check_fcs(const str& frame);
// True when the frame checks good as received or after flipping one bit or
// two different bits; the frame is then changed to the repaired one.  The
// flip chosen is the first in this order: every single bit k (bit k mod 8,
// least significant first, of octet k / 8) in ascending k; then every
// ordered pair (i, j), i the outer loop.  Frames longer than
// `hdlc_max_frame` are only checked, never repaired.
bool hdlc_repair_frame(str& frame);

// Appends to `bits` (text of '0' and '1' in the order of transmission) a
// preamble of 44 flags, the frame with its FCS, each octet least significant
// bit first with a 0 stuffed after every five 1 bits, three flags and "00".
void hdlc_send_frame(str& bits, const str& frame);
// The same for two frames with seven flags between them.
void hdlc_send_two_frames(str& bits, const str& first, const str& second);

// The octet with its bit order reversed (bit 0 becomes bit 7).
uint8_t reverse_bits(uint8_t byte);
