// The quick compressor of answers made per request: DEFLATE data (RFC 1951)
// from a greedy parse, for REST answers, whose deflated form is made again
// whenever what they show changes, so that the rate of the compression
// counts more than its last bytes.
//
// The parse keeps one position per hash of four bytes (the last seen),
// looks one byte ahead for a longer match (one lazy step), enters the
// positions inside a match of up to 64 bytes, and writes one fixed-Huffman
// block: codes made from a block's own symbols would take a list of 1 000
// accounts from 15.5 to 10.9 KB, but cost its GET after a change 30-40 µs,
// more than the bytes save.  It writes about 9 % more bytes than the
// thorough parse of deflate.h at many times its rate (docs/benchmarks.md).
// The codes and the zlib framing are core/deflate/fixed_block.h's, the
// check core/deflate/adler32.h's.
//
// Pieces: each call compresses its text alone (its matches reach no
// further back than the text it is given as `before`) and ends like a
// synchronising flush (an empty stored block, byte aligned), so pieces
// compressed at different times join into one stream: `zlib_head`, the
// pieces in order, then `zlib_close` with the Adler-32 of the whole text,
// which `adler32_join` builds from the pieces' own (fixed_block.h,
// adler32.h).  A piece compressed
// with a `before` is valid only right after that text (its last
// `quick_window_before` bytes) in the stream.
//
// No state outside the call (its hash table is on the stack); any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/str.h"

// How much of the text before a piece its matches may reach into.
constexpr int32_t quick_window_before = 1024;

// Appends the DEFLATE data of the text to `out` (nothing for an empty
// text): one fixed block, not final, then an empty stored block.  Its matches may
// refer to the last `quick_window_before` bytes of `before`, the text that
// comes right before it in the stream.
void deflate_quick_piece(const str& text, str& out, std::string_view before = {});

// The zlib stream of the text from the quick parse; empty for an empty text.
str zlib_compress_quick(const str& text);
