/*
 * Decodes DEFLATE with a state machine that can stop after any bit of input. Setup must come
 * first, through inflate_init or inflate_start_raw, because a stream starts out failed and then
 * returns nothing. Each zlib_inflate call lends the stream a chunk and an output string, and run
 * moves from state to state until the input is used up, with fill, take and decode drawing on a
 * 64-bit buffer. Whatever must outlast a chunk (state, counters, partial lengths, buffered bits,
 * window) lives in the stream. huffman_build makes the tables that decode reads, and the two
 * whole-stream functions at the end feed pieces through zlib_inflate.
 */
#include "core/deflate/inflate.h"

#include <string>

#include "core/deflate/deflate_codes.h"

namespace {

// The order in which a dynamic header gives the code-length code's lengths.
constexpr int32_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr int32_t max_code_bits = 15;
// The longest fixed literal code has 9 bits, so the fixed tables need no second level.
constexpr int32_t first_level_bits = 9;

}  // namespace

// Works in passes: count the lengths, assign canonical codes, size the second-level tables, then
// fill the entries. A false return leaves the table empty. An incomplete set of lengths is
// accepted, and its unused slots keep symbol -1, which decode reports as invalid.
bool huffman_build(huffman_table& table, const uint8_t* lengths, int32_t count) {
    table.entries.clear();
    table.first_bits = 0;
    int32_t per_length[max_code_bits + 1] = {};
    int32_t longest = 0;
    for (int32_t s = 0; s < count; ++s) {
        // Must come before the count below, which uses the length as an array index.
        if (lengths[s] > max_code_bits) return false;
        ++per_length[lengths[s]];
        if (lengths[s] > longest) longest = lengths[s];
    }
    // RFC 1951 section 3.2.2: more codes of a length than the shorter ones
    // leave room for cannot be decoded.
    int32_t room = 1;
    // Room is the number of codes still free at each length. Three codes of length 1 give 1 * 2 -
    // 3 = -1 and are refused; 32 codes of length 5 give exactly 0.
    for (int32_t l = 1; l <= max_code_bits; ++l) {
        room = room * 2 - per_length[l];
        if (room < 0) return false;
    }
    if (longest == 0) return true;  // no code: every lookup is invalid
    uint32_t next_code[max_code_bits + 2] = {};
    uint32_t code = 0;
    // Unused symbols were counted under length 0 and would otherwise shift the first code of every
    // length.
    per_length[0] = 0;
    // Finds the first code of each length. Lengths 1, 2, 2 give 0 for length 1 and (0 + 1) << 1 =
    // 2 for length 2, so the codes are 0, 10 and 11.
    for (int32_t l = 1; l <= max_code_bits; ++l) {
        code = (code + per_length[l - 1]) << 1;
        next_code[l] = code;
    }
    int32_t n = longest < first_level_bits ? longest : first_level_bits;
    table.first_bits = n;
    table.entries.assign(static_cast<size_t>(1) << n, huffman_entry{});
    // Second-level widths by first-level prefix.
    std::vector<uint8_t> sub_width(static_cast<size_t>(1) << n, 0);
    std::vector<uint32_t> reversed(static_cast<size_t>(count), 0);
    for (int32_t s = 0; s < count; ++s) {
        int32_t l = lengths[s];
        if (l == 0) continue;
        // Codes arrive first bit lowest in the buffer, so a table index needs them reversed.
        // Taking next_code in symbol order gives equal lengths ascending codes, as the format
        // requires.
        reversed[s] = reverse_code_bits(next_code[l]++, l);
        if (l > n) {
            uint32_t prefix = reversed[s] & ((1u << n) - 1);
            // Codes sharing a prefix share one second-level table, sized for the longest: with n =
            // 9, codes of 10 and 12 bits need 3 index bits, or 8 entries.
            if (l - n > sub_width[prefix]) sub_width[prefix] = static_cast<uint8_t>(l - n);
        }
    }
    for (uint32_t prefix = 0; prefix < sub_width.size(); ++prefix) {
        if (sub_width[prefix] == 0) continue;
        huffman_entry& e = table.entries[prefix];
        e.bits = static_cast<uint8_t>(n);
        // An index rather than a pointer, since the vector may move as it grows. For the same
        // reason e must not be used after the resize below.
        e.sub = static_cast<int32_t>(table.entries.size());
        e.sub_bits = sub_width[prefix];
        table.entries.resize(table.entries.size() + (static_cast<size_t>(1) << sub_width[prefix]));
    }
    for (int32_t s = 0; s < count; ++s) {
        int32_t l = lengths[s];
        if (l == 0) continue;
        if (l <= n) {
            // The bits above the code belong to whatever follows it, so every value of them must
            // lead to this symbol. A 7-bit code in a 9-bit table fills 4 entries, 128 apart.
            for (uint32_t i = reversed[s]; i < (1u << n); i += 1u << l) {
                table.entries[i].bits = static_cast<uint8_t>(l);
                table.entries[i].symbol = static_cast<int16_t>(s);
            }
        } else {
            const huffman_entry head = table.entries[reversed[s] & ((1u << n) - 1)];
            int32_t rest = l - n;
            for (uint32_t i = reversed[s] >> n; i < (1u << head.sub_bits); i += 1u << rest) {
                huffman_entry& e = table.entries[static_cast<size_t>(head.sub) + i];
                e.bits = static_cast<uint8_t>(rest);
                e.symbol = static_cast<int16_t>(s);
            }
        }
    }
    return true;
}

void inflate_init(inflate_stream& s) {
    uint8_t lengths[320];
    // Symbols 286 and 287 get lengths although run refuses them, because they count in the code
    // assignment: the 9-bit codes start at (48 + 152) * 2 = 400 only with all 152 codes of 8 bits
    // present.
    for (int32_t i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    huffman_build(s.fixed_literals_, lengths, 288);
    for (int32_t i = 0; i < 32; ++i) lengths[i] = 5;
    huffman_build(s.fixed_distances_, lengths, 32);
    s.state_ = inflate_state::zlib_header;
    s.zlib_ = false;
    s.bits_ = 0;
    s.bit_count_ = 0;
    s.window_.assign(inflate_window_size, 0);
    s.window_position_ = 0;
    s.produced_ = 0;
    s.check_ = adler32();
}

// Sets up fully only when there is no window, as after inflate_free. Otherwise produced_ stays
// too, so distances may reach into data from before this call. It also puts a failed stream back
// to work.
void inflate_start_raw(inflate_stream& s) {
    if (s.window_.empty()) inflate_init(s);
    s.state_ = inflate_state::block_header;
    s.zlib_ = false;
    s.bits_ = 0;
    s.bit_count_ = 0;
}

void inflate_free(inflate_stream& s) {
    for (huffman_table* t :
         {&s.fixed_literals_, &s.fixed_distances_, &s.dynamic_literals_, &s.dynamic_distances_, &s.code_length_table_}) {
        t->entries.clear();
        t->entries.shrink_to_fit();
    }
    s.window_.clear();
    s.window_.shrink_to_fit();
    // Makes zlib_inflate return early, so nothing touches the emptied window until the stream is
    // set up again.
    s.state_ = inflate_state::failed;
}

// Loads input bytes above the buffered bits until `n` bits are there or the
// chunk is used up.
bool inflate_stream::fill(int32_t n) {
    // At 56 bits one more byte still fits into the 64. A false result therefore means the chunk is
    // used up, which lets run return without leaving input behind.
    while (bit_count_ <= 56 && in_ < in_end_) {
        bits_ |= static_cast<uint64_t>(*in_++) << bit_count_;
        bit_count_ += 8;
    }
    return bit_count_ >= n;
}

// The caller must have seen that n bits are there, or bit_count_ would go negative. Bits above
// bit_count_ stay zero, which decode relies on; n = 0 gives 0.
uint32_t inflate_stream::take(int32_t n) {
    uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
    bits_ >>= n;
    bit_count_ -= n;
    return v;
}

// Consumes bits only when it returns a symbol, so after -1 the same code can be decoded again from
// its start with the next chunk.
int32_t inflate_stream::decode(const huffman_table& table) {
    // The result is ignored on purpose: near the end of the data a short code may be complete with
    // fewer than 15 bits left.
    fill(max_code_bits);
    // Happens when all lengths were zero, for example the distance code of a block that holds only
    // literals.
    if (table.entries.empty()) return -2;
    const huffman_entry& e = table.entries[bits_ & ((uint64_t{1} << table.first_bits) - 1)];
    if (e.sub >= 0) {
        int32_t n = table.first_bits;
        const huffman_entry& f =
            table.entries[static_cast<size_t>(e.sub) + ((bits_ >> n) & ((uint64_t{1} << e.sub_bits) - 1))];
        // Missing bits read as zero, so an empty slot proves an invalid code only if all index
        // bits were really there. Otherwise more input may lead to another slot.
        if (f.symbol < 0) return bit_count_ >= n + e.sub_bits ? -2 : -1;
        if (n + f.bits > bit_count_) return -1;
        take(n + f.bits);
        return f.symbol;
    }
    if (e.symbol < 0) return bit_count_ >= table.first_bits ? -2 : -1;
    if (e.bits > bit_count_) return -1;
    take(e.bits);
    return e.symbol;
}

void inflate_stream::output(uint8_t byte) {
    window_[window_position_] = byte;
    // The mask wraps the position and works because the window size is a power of two.
    window_position_ = (window_position_ + 1) & (inflate_window_size - 1);
    out_->push_back(static_cast<char>(byte));
    ++produced_;
}

// After a block: the next block header, or in a zlib stream after the final
// block the Adler-32, which starts at a byte boundary.
void inflate_stream::end_of_block() {
    dynamic_literals_.entries.clear();
    dynamic_distances_.entries.clear();
    dynamic_ = false;
    if (zlib_ && final_block_) {
        // Bytes are loaded whole, so the remainder is the unused part of the current byte: with 29
        // bits buffered, 5 are dropped and 24 stay.
        take(bit_count_ % 8);
        state_ = inflate_state::trailer;
    } else {
        state_ = inflate_state::block_header;
    }
}

// Runs the states until the input is used up (true) or a format error
// (false).  RFC 1951 section 3.2 throughout.
bool inflate_stream::run() {
    for (;;) {
        if (static_cast<int64_t>(out_->size()) > limit_) return false;
        switch (state_) {
            case inflate_state::zlib_header: {
                if (!fill(16)) return true;
                // Both bytes are taken only once 16 bits are there, so a cut header is read again
                // whole. The bytes 78 9C pass the check: 120 * 256 + 156 = 30876 = 31 * 996.
                uint32_t cmf = take(8), flg = take(8);
                // RFC 1950 section 2.2: method 8, a window of at most 32 KiB,
                // no preset dictionary, and the check bits.
                if ((cmf & 0x0F) != 8 || (cmf & 0x80) != 0 || (flg & 0x20) != 0 || (cmf * 256 + flg) % 31 != 0)
                    return false;
                zlib_ = true;
                state_ = inflate_state::block_header;
                break;
            }
            case inflate_state::block_header: {
                if (!fill(3)) return true;
                final_block_ = take(1) != 0;
                switch (take(2)) {
                    case 0:
                        take(bit_count_ % 8);
                        state_ = inflate_state::stored_length;
                        break;
                    case 1:
                        dynamic_ = false;
                        state_ = inflate_state::literal_length;
                        break;
                    case 2:
                        state_ = inflate_state::dynamic_header;
                        break;
                    default:
                        return false;  // reserved block type
                }
                break;
            }
            case inflate_state::dynamic_header:
                if (!fill(14)) return true;
                // The largest counts are 288 and 32, together the 320 entries of lengths_; hclen_
                // is at most 19, the size of code_length_lengths_.
                hlit_ = static_cast<int32_t>(take(5)) + 257;
                hdist_ = static_cast<int32_t>(take(5)) + 1;
                hclen_ = static_cast<int32_t>(take(4)) + 4;
                // Lengths past hclen_ are not sent and must count as zero, not keep values from an
                // earlier block.
                for (uint8_t& l : code_length_lengths_) l = 0;
                position_ = 0;
                state_ = inflate_state::code_length_code;
                break;
            case inflate_state::code_length_code:
                while (position_ < hclen_) {
                    if (!fill(3)) return true;
                    code_length_lengths_[code_length_order[position_++]] = static_cast<uint8_t>(take(3));
                }
                if (!huffman_build(code_length_table_, code_length_lengths_, 19)) return false;
                position_ = 0;
                state_ = inflate_state::code_lengths;
                break;
            case inflate_state::code_lengths: {
                // Literal and distance lengths form one sequence, so a repeat may run from the
                // first into the second. They are split only when the tables are built.
                while (position_ < hlit_ + hdist_) {
                    int32_t sym = decode(code_length_table_);
                    if (sym == -1) return true;
                    if (sym < 0) return false;
                    if (sym < 16) {
                        lengths_[position_++] = static_cast<uint8_t>(sym);
                        continue;
                    }
                    repeat_value_ = sym == 16 && position_ > 0 ? lengths_[position_ - 1] : 0;
                    repeat_bits_ = sym == 16 ? 2 : sym == 17 ? 3 : 7;
                    repeat_base_ = sym == 18 ? 11 : 3;
                    // The repeat symbol is already consumed, so waiting for its extra bits needs a
                    // state of its own. Symbol 18 with extra bits 5 stands for 11 + 5 = 16 zeros.
                    state_ = inflate_state::repeat;
                    break;
                }
                // The break above left only the while loop; this one leaves the switch before the
                // tables are built from unfinished lengths.
                if (state_ == inflate_state::repeat) break;
                code_length_table_.entries.clear();
                if (!huffman_build(dynamic_literals_, lengths_, hlit_) ||
                    !huffman_build(dynamic_distances_, lengths_ + hlit_, hdist_))
                    return false;
                dynamic_ = true;
                state_ = inflate_state::literal_length;
                break;
            }
            case inflate_state::repeat: {
                if (!fill(repeat_bits_)) return true;
                int32_t n = repeat_base_ + static_cast<int32_t>(take(repeat_bits_));
                while (n-- > 0 && position_ < hlit_ + hdist_) lengths_[position_++] = static_cast<uint8_t>(repeat_value_);
                state_ = inflate_state::code_lengths;
                break;
            }
            case inflate_state::literal_length: {
                const huffman_table& t = dynamic_ ? dynamic_literals_ : fixed_literals_;
                for (;;) {
                    int32_t sym = decode(t);
                    if (sym == -1) return true;
                    if (sym < 0 || sym > 285) return false;
                    if (sym < 256) {
                        output(static_cast<uint8_t>(sym));
                        if (static_cast<int64_t>(out_->size()) > limit_) return false;
                        continue;
                    }
                    if (sym == 256) {
                        // This may empty the table that t refers to, so the loop must be left
                        // before another decode.
                        end_of_block();
                    } else {
                        symbol_ = sym - 257;
                        state_ = inflate_state::length_extra;
                    }
                    break;
                }
                break;
            }
            case inflate_state::length_extra:
                if (!fill(deflate_length_extra[symbol_])) return true;
                // Symbol 266 has index 9, base 13 and one extra bit, so it means 13 or 14. Symbols
                // without extra bits pass the fill even with no input left.
                match_length_ = deflate_length_base[symbol_] + static_cast<int32_t>(take(deflate_length_extra[symbol_]));
                state_ = inflate_state::distance_code;
                break;
            case inflate_state::distance_code: {
                int32_t sym = decode(dynamic_ ? dynamic_distances_ : fixed_distances_);
                if (sym == -1) return true;
                if (sym < 0 || sym > 29) return false;
                symbol_ = sym;
                state_ = inflate_state::distance_extra;
                break;
            }
            case inflate_state::distance_extra: {
                if (!fill(deflate_distance_extra[symbol_])) return true;
                // The largest value is 24577 + 8191 = 32768, exactly the window size, so the
                // window always covers the distance.
                int32_t distance = deflate_distance_base[symbol_] + static_cast<int32_t>(take(deflate_distance_extra[symbol_]));
                if (distance > produced_) return false;  // before the first byte of the stream
                // Checked before copying, so a match that would pass the limit adds nothing to the
                // output.
                if (static_cast<int64_t>(out_->size()) + match_length_ > limit_) return false;
                // Must go byte by byte, as a match may overlap its own output: distance 1 and
                // length 5 repeat the last byte five times. The mask also wraps negative indexes,
                // so position 2 with distance 5 reads slot 32765.
                for (int32_t i = 0; i < match_length_; ++i)
                    output(window_[(window_position_ - distance) & (inflate_window_size - 1)]);
                state_ = inflate_state::literal_length;
                break;
            }
            case inflate_state::stored_length:
                if (!fill(16)) return true;
                stored_left_ = static_cast<int32_t>(take(16));
                state_ = inflate_state::stored_complement;
                break;
            case inflate_state::stored_complement:
                if (!fill(16)) return true;
                if (take(16) != (~static_cast<uint32_t>(stored_left_) & 0xFFFF)) return false;
                // An empty stored block, such as the one fixed_block_writer::end_block writes, has
                // no data and ends at once.
                if (stored_left_ > 0)
                    state_ = inflate_state::stored_data;
                else
                    end_of_block();
                break;
            case inflate_state::stored_data:
                while (stored_left_ > 0) {
                    if (!fill(8)) return true;
                    // Stored bytes also pass through the bit buffer, because fill may already have
                    // loaded some of them there.
                    output(static_cast<uint8_t>(take(8)));
                    --stored_left_;
                    if (static_cast<int64_t>(out_->size()) > limit_) return false;
                }
                end_of_block();
                break;
            case inflate_state::trailer: {
                if (!fill(32)) return true;
                uint32_t expected = 0;
                for (int i = 0; i < 4; ++i) expected = expected << 8 | take(8);
                // Output of earlier calls was added as each call ended, so only this call's part
                // is missing. Setting checked_ keeps zlib_inflate from adding it twice.
                check_.add(reinterpret_cast<const uint8_t*>(out_->data()) + checked_, out_->size() - checked_);
                checked_ = out_->size();
                if (expected != check_.value()) return false;
                state_ = inflate_state::done;
                break;
            }
            case inflate_state::done:
                in_ = in_end_;  // what follows a complete stream is not ours
                bits_ = 0;
                bit_count_ = 0;
                return true;
            case inflate_state::failed:
                return false;
        }
    }
}

// The limit counts this call's output alone. The chunk is only pointed to while run works, and the
// pointers are reset afterwards because they would outlive the chunk and the local string.
str zlib_inflate(inflate_stream& s, const str& chunk, int64_t limit) {
    if (s.state_ == inflate_state::failed) return str();
    std::string out;
    s.in_ = reinterpret_cast<const uint8_t*>(chunk.view().data());
    s.in_end_ = s.in_ + chunk.length();
    s.out_ = &out;
    s.checked_ = 0;
    s.limit_ = limit;
    bool ok = s.run();
    if (ok && s.zlib_) s.check_.add(reinterpret_cast<const uint8_t*>(out.data()) + s.checked_, out.size() - s.checked_);
    s.in_ = s.in_end_ = nullptr;
    s.out_ = nullptr;
    if (!ok) {
        s.fail();
        return str();
    }
    return str(out.data(), static_cast<int>(out.size()));
}

bool zlib_deflate(const str& compressed, std::vector<str>& out, int64_t limit) {
    if (zlib_deflate_prefix(compressed, out, limit)) return true;
    out.clear();
    return false;
}

bool zlib_deflate_prefix(const str& compressed, std::vector<str>& out, int64_t limit) {
    out.clear();
    // Rounds up to whole pieces: 700 bytes give 999 / 300 = 3.
    out.reserve(static_cast<size_t>((compressed.length() + 299) / 300));
    inflate_stream s;
    inflate_init(s);
    int64_t total = 0;
    for (int at = 0; at < compressed.length(); at += 300) {
        // Passes on what is left of the limit, which cannot go negative since a piece that exceeds
        // it fails.
        str piece = zlib_inflate(s, compressed.substr(at, 300), limit - total);
        if (s.failed()) break;
        total += piece.length();
        // Pieces that complete no byte, or that follow the end of the stream, add an empty
        // element.
        out.push_back(piece);
    }
    // Input that merely stops early never sets the failed state, so success is judged by the
    // checked trailer.
    return s.finished();
}
