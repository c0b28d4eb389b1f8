// The 10-octet G.729 frame of the RTP payload (RFC 3551): the 11 parameter
// words as one 80-bit string, most significant bit first.
//
//   word  bits  contents
//    1     8    LSP predictor switch (1) and first-stage index (7)
//    2    10    second-stage indexes, lower (5) and upper (5) coefficients
//    3     8    pitch delay of subframe 1
//    4     1    parity bit of that delay
//    5    13    pulse positions of subframe 1
//    6     4    pulse signs of subframe 1
//    7     7    gain indexes of subframe 1 (3 + 4)
//    8     5    pitch delay of subframe 2, relative to subframe 1
//    9    13    pulse positions of subframe 2
//   10     4    pulse signs of subframe 2
//   11     7    gain indexes of subframe 2
#pragma once

#include <cstdint>

// Splits a frame into the 11 parameters, each right-aligned in its word.
// Every bit pattern gives parameters within their widths.
void g729_unpack_frame(const uint8_t* frame, int16_t* words);
// The inverse: packs 11 parameters, each within its width (not masked),
// into 10 octets.
void g729_pack_frame(const int16_t* words, uint8_t* frame);
