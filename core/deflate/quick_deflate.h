// The quick compressor of answers made per request: DEFLATE data (RFC 1951)
// from a greedy parse, for REST answers, whose deflated form is made again
// whenever what they show changes, so that the rate of the compression
// counts more than its last bytes.
//
// The parse keeps one position per hash of four bytes (the last seen),
// looks one byte ahead for a longer match (one lazy step), enters the
// positions inside a match of up to 64 bytes, and writes one fixed-Huffman
// block.  On this machine it compresses the client's translations (text)
// at about 230 MB/s into 9 % more bytes than the thorough parse of
// deflate.h, which takes 16 ms for them, and JSON lists at 1.5 GB/s into
// no more bytes.
//
// Pieces: each call compresses its text alone (its matches never reach
// before it) and ends like a synchronising flush (an empty stored block,
// byte aligned), so pieces compressed at different times join into one
// stream: `zlib_head`, the pieces in order, then `zlib_close` with the
// Adler-32 of the whole text, which `adler32_join` builds from the
// pieces' own.
//
// No state outside the call (its hash table is on the stack); any thread.
#pragma once

#include <cstdint>

#include "core/str.h"

// Appends the DEFLATE data of the text to `out` (nothing for an empty
// text): one fixed block, not final, then an empty stored block.
void deflate_quick_piece(const str& text, str& out);

// The two bytes that open a zlib stream (78 9C).
void zlib_head(str& out);
// The final empty block and the check value, after pieces that each ended
// on a byte boundary.
void zlib_close(uint32_t check, str& out);

// The zlib stream of the text from the quick parse; empty for an empty text.
str zlib_compress_quick(const str& text);

// The Adler-32 of a text from those of its first part and of the rest,
// whose length is `second_length` bytes.
uint32_t adler32_join(uint32_t first, uint32_t second, int64_t second_length);
// The Adler-32 of the text.
uint32_t adler32_of(const str& text);
