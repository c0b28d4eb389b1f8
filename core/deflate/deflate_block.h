// One DEFLATE block (RFC 1951 section 3.2) of parsed symbols, with the codes
// that take the fewest bits: Huffman codes made from the symbols' counts
// (a dynamic block, section 3.2.7) or the fixed codes (section 3.2.6), the
// choice made from the counts before anything is written.
//
// A compressor parses its text into `deflate_symbols` (literal bytes and
// matches of a length and a distance), then `write_deflate_block` writes
// them with their end code.  Codes are limited to 15 bits (7 for the code
// length code) by moving leaves down the tree where the optimal code is
// deeper; every code made is complete (a tree with one used symbol gets a
// second), so any reader takes it.
//
// Scale: the symbols of a text take four bytes each; making the codes costs
// a few microseconds, so a block of a few hundred bytes is not worth them
// and goes out with the fixed codes.  No shared state: any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

constexpr int32_t deflate_literal_symbols = 286;  // 0-255, end of block 256, lengths 257-285
constexpr int32_t deflate_distance_symbols = 30;

// Bits packed least significant first (section 3.1.1); whole 32-bit words
// leave at once.  A put writes at most 32 bits.
class deflate_bit_writer {
public:
    explicit deflate_bit_writer(uint8_t* out) : out_(out) {}
    void put(uint32_t bits, uint32_t count) {
        acc_ |= static_cast<uint64_t>(bits) << count_;
        count_ += count;
        if (count_ >= 32) {
            for (int i = 0; i < 4; ++i) out_[i] = static_cast<uint8_t>(acc_ >> (8 * i));
            out_ += 4;
            acc_ >>= 32;
            count_ -= 32;
        }
    }
    // Pads to a byte boundary and writes what is left; the end of the output.
    uint8_t* flush() {
        while (count_ > 0) {
            *out_++ = static_cast<uint8_t>(acc_);
            acc_ >>= 8;
            count_ = count_ > 8 ? count_ - 8 : 0;
        }
        return out_;
    }

private:
    uint8_t* out_;
    uint64_t acc_ = 0;
    uint32_t count_ = 0;
};

// The parsed symbols of one block and their counts.
class deflate_symbols {
public:
    // Forgets the symbols; room for `expected` of them.
    void start(size_t expected) {
        items_.clear();
        items_.reserve(expected);
        std::memset(literal_counts_, 0, sizeof literal_counts_);
        std::memset(distance_counts_, 0, sizeof distance_counts_);
    }
    void literal(uint8_t byte) {
        items_.push_back(byte);
        ++literal_counts_[byte];
    }
    // A match of 3 to 258 bytes at a distance of 1 to 32768.
    void match(int32_t length, int32_t distance);

private:
    friend void write_deflate_block(const deflate_symbols& symbols, deflate_bit_writer& w);
    // A literal byte (below 256), or a match: its length << 16 | its distance.
    std::vector<uint32_t> items_;
    uint32_t literal_counts_[deflate_literal_symbols];
    uint32_t distance_counts_[deflate_distance_symbols];
};

// Writes the symbols as one block, not final, ended by code 256: at most
// the fixed block's bits (9 per literal and no header) plus 3.
void write_deflate_block(const deflate_symbols& symbols, deflate_bit_writer& w);
