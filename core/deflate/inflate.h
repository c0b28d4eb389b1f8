// The decompressor of DEFLATE data (RFC 1951), in a zlib stream (RFC 1950)
// or raw: PNG files, the data archive, and the permessage-deflate messages
// (RFC 7692) that browsers send over a WebSocket.
//
// `inflate_stream` decodes incrementally: each `zlib_inflate` call adds a
// chunk and returns the bytes it completed; a code, a header or a stored
// length cut by the end of a chunk waits inside the stream.  All block types
// are read; codes of up to 9 bits take one table lookup, longer ones a second.
//
// The input is treated as hostile.  A format error (a bad zlib header, block
// type 3, literal/length codes 286 and 287, distance codes 30 and 31, a
// distance that reaches before the first byte the stream produced, a stored
// length whose complement does not match, an over-subscribed code, a code
// that no table entry holds, a wrong Adler-32) empties the output of the
// call and leaves the stream failed: every later call returns nothing.  So
// does output beyond the limit that the caller gives a call.  In a zlib
// stream the final block ends the data; the Adler-32 that follows is checked
// and anything after it is ignored.  A raw stream reads the final flag and
// goes on (WebSocket messages share one stream and its window).
//
// Memory: one record with the 32 KiB window and the decoding tables (a few
// KiB); the output text of a call is the only growing buffer.  No lock, no
// shared state.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/str.h"
#include "core/deflate/adler32.h"

constexpr int32_t inflate_window_size = 32768;
constexpr int64_t inflate_no_limit = std::numeric_limits<int64_t>::max();

// One decoding table: 2^n first-level entries, then the second-level
// tables of the codes longer than n bits.
struct huffman_entry {
    uint8_t bits = 0;     // bits this entry consumes (of its level)
    int16_t symbol = -1;  // -1: none
    int32_t sub = -1;     // first entry of the second-level table, -1: none
    uint8_t sub_bits = 0;
};
struct huffman_table {
    std::vector<huffman_entry> entries;
    int32_t first_bits = 0;
};

enum class inflate_state : uint8_t {
    zlib_header,
    block_header,
    dynamic_header,
    code_length_code,
    code_lengths,
    repeat,
    literal_length,
    length_extra,
    distance_code,
    distance_extra,
    stored_length,
    stored_complement,
    stored_data,
    trailer,
    done,
    failed,
};

class inflate_stream {
public:
    inflate_stream() = default;

    // Setup: the fixed tables, a zlib header expected, an empty bit buffer
    // and window position 0.
    friend void inflate_init(inflate_stream& stream);
    // Raw DEFLATE from here on: a block header expected, the bit buffer
    // emptied; the window and its history stay.
    friend void inflate_start_raw(inflate_stream& stream);
    // Releases the decoding tables.
    friend void inflate_free(inflate_stream& stream);
    // Adds the chunk and returns what it completed; empty after a format
    // error or when the output of this call would pass `limit` bytes.
    friend str zlib_inflate(inflate_stream& stream, const str& chunk, int64_t limit);

    bool failed() const { return state_ == inflate_state::failed; }
    // A zlib stream whose Adler-32 was read and matched.
    bool finished() const { return state_ == inflate_state::done; }

private:
    bool fill(int32_t n);
    uint32_t take(int32_t n);
    // A symbol of the table: >= 0; -1 when more input is needed; -2 for a
    // code that the table does not hold.
    int32_t decode(const huffman_table& table);
    void output(uint8_t byte);
    void end_of_block();
    bool run();
    void fail() { state_ = inflate_state::failed; }

    huffman_table fixed_literals_;
    huffman_table fixed_distances_;
    huffman_table dynamic_literals_;
    huffman_table dynamic_distances_;
    huffman_table code_length_table_;
    bool dynamic_ = false;  // the current block uses the dynamic tables
    inflate_state state_ = inflate_state::failed;
    bool zlib_ = false;        // started with a zlib header
    bool final_block_ = false;  // the current block carries BFINAL
    int32_t symbol_ = 0;
    int32_t hlit_ = 0, hdist_ = 0, hclen_ = 0;
    int32_t position_ = 0;
    int32_t repeat_bits_ = 0, repeat_base_ = 0, repeat_value_ = 0;
    int32_t match_length_ = 0;
    int32_t stored_left_ = 0;
    uint8_t lengths_[320] = {};
    uint8_t code_length_lengths_[19] = {};
    uint64_t bits_ = 0;
    int32_t bit_count_ = 0;
    std::vector<uint8_t> window_;
    int32_t window_position_ = 0;
    int64_t produced_ = 0;  // bytes output since inflate_init
    adler32 check_;
    // The call in progress.
    const uint8_t* in_ = nullptr;
    const uint8_t* in_end_ = nullptr;
    std::string* out_ = nullptr;
    size_t checked_ = 0;  // output of the call already in the Adler-32
    int64_t limit_ = inflate_no_limit;
};

void inflate_init(inflate_stream& stream);
void inflate_start_raw(inflate_stream& stream);
void inflate_free(inflate_stream& stream);
str zlib_inflate(inflate_stream& stream, const str& chunk, int64_t limit = inflate_no_limit);

// Decompresses a whole zlib stream, fed to one stream in pieces of 300
// bytes; the output of each piece is one element of `out`.  False, with
// `out` emptied, when the stream has a format error, is cut short (no final
// block and checked Adler-32) or produces more than `limit` bytes.
bool zlib_deflate(const str& compressed, std::vector<str>& out, int64_t limit = inflate_no_limit);
// As `zlib_deflate`, but a damaged stream keeps in `out` the output of the
// pieces before the one that failed (readers of archives salvage what came
// before the damage).
bool zlib_deflate_prefix(const str& compressed, std::vector<str>& out, int64_t limit = inflate_no_limit);

// Builds a decoding table from code lengths (0: symbol unused); false for
// an over-subscribed set of lengths or a length above 15.
bool huffman_build(huffman_table& table, const uint8_t* lengths, int32_t count);
