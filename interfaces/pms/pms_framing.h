// The frames of the hotel PMS link: STX, text, ETX and, for UHLL messages,
// one check byte (the XOR of ETX and every byte of the text); link records
// end at the ETX.
//
// Outside input: `pms_take_frame` cuts frames out of the bytes the PMS sent,
// however they arrive (several frames in one read, one frame over several
// reads, noise between frames).  The received check byte is not verified,
// since PMS peers do not all compute it alike.  The input waiting for an
// ETX is bounded by `pms_input_limit`; the caller empties a buffer that
// exceeds it.  Pure functions, no state.
#pragma once

#include <cstdint>

#include "core/str.h"

constexpr char pms_stx = 0x02;
constexpr char pms_etx = 0x03;
// The most bytes kept while no complete frame has arrived.
constexpr int32_t pms_input_limit = 65536;

// 0x03 XOR every byte of the text.
uint8_t pms_check_byte(const str& text);
// STX, the text, ETX and, when `check_byte`, the check byte.
str pms_frame(const str& text, bool check_byte);

// Takes the first complete frame off the buffer: its text goes to `frame`,
// and the buffer loses everything up to its ETX (bytes before the frame's
// STX with it) and the byte after the ETX.  A link record has no check
// byte, so for `link_records` the byte after the ETX is kept when it is the
// STX of the next record.  False, with the buffer unchanged, while no frame
// is complete.
bool pms_take_frame(str& buffer, bool link_records, str& frame);
