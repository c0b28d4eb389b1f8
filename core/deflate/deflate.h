// The compressor of zlib streams (RFC 1950) around DEFLATE data (RFC 1951):
// web replies sent with "Content-Encoding: deflate" and the image data of
// PNG files.
//
// It writes fixed-Huffman blocks only (the coder of fixed_block.h).  The LZ77 parse hashes every three
// bytes into 2039 chains over a 32 KiB window, collects at most 32
// candidates of a chain (looking at no more than `deflate_chain_limit`
// chain entries, so that input whose trigrams collide in one bucket costs
// linear time), keeps the longest match (the most recent among equals) and
// decides lazily: a match waits one position and gives way to one at least
// two bytes longer.  Matches never reach beyond the piece being compressed.
//
// All state of one stream is one fixed-size record (chains, window, hash
// heads), made for one call; the output text is the only growing buffer.
// No lock, no shared state: any thread may compress.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

constexpr int32_t deflate_window_size = 32768;
constexpr int32_t deflate_hash_size = 2039;
constexpr int32_t deflate_max_candidates = 32;
constexpr int32_t deflate_chain_limit = 4096;

// The zlib stream of the text; empty for an empty text.  The DEFLATE data
// ends like a synchronising flush (an empty stored block), then comes a
// final empty fixed block and the Adler-32 of the text, so that every
// zlib reader takes it as a complete stream.
str zlib_compress(const str& text);

// One zlib stream of the pieces in order, its last block final; empty for an
// empty list.  The caller appends the Adler-32 (the PNG writer computes it
// over its rows as it builds them).
str zlib_compress_png(const std::vector<str>& pieces);
