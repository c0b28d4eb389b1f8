// G.711 (ITU-T): µ-law and A-law between 16-bit linear samples and 8-bit
// codes, as the codec registry's PCMU and PCMA branches use them.
//
// Conventions of the system:
//  - Compression to µ-law takes the 16-bit sample divided by 4 (truncating
//    toward zero) as the 14-bit input of G.711; so a negative sample that is
//    not a multiple of 4 codes like the next sample toward zero.
//  - Expansion gives the middle of each code's interval in the 16-bit
//    domain (0xFF and 0x7F give 0, 0x80 gives +32124, 0x00 gives -32124).
//  - A-law is coded directly from and to linear audio (the 16-bit sample
//    shifted right by 3 bits is the 13-bit input, as in G.711 coders):
//    going through µ-law and the conversion table would quantise twice and
//    cost about 3 dB of signal-to-noise ratio.  The conversion tables of
//    G.711 serve transcoding between the two laws.
//  - Codes are the octets on the wire (µ-law complemented, A-law with the
//    even bits inverted).
//
// Everything is table lookup: the 16384-entry µ-law and 8192-entry A-law
// compression tables, the two 256-entry expansion tables and the two
// 256-entry conversion tables, all built at compile time.  The functions
// keep no state and take no lock; any thread may call them.
#pragma once

#include <cstdint>

#include "core/str.h"

uint8_t linear_to_ulaw_code(int16_t sample);
int16_t ulaw_code_to_linear(uint8_t code);
uint8_t ulaw_code_to_alaw(uint8_t code);
uint8_t alaw_code_to_ulaw(uint8_t code);

// Whole strings: linear samples are 2 bytes each in host byte order (a last
// odd byte is ignored); codes 1 byte each.
str linear_to_ulaw(const str& samples);
str ulaw_to_linear(const str& codes);
str ulaw_to_alaw(const str& codes);
str alaw_to_ulaw(const str& codes);
// A-law (PCMA) from and to linear samples.
str linear_to_alaw(const str& samples);
str alaw_to_linear(const str& codes);
