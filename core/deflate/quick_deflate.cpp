#include "core/deflate/quick_deflate.h"

#include <array>
#include <cstring>
#include <memory>

#include "core/deflate/adler32.h"
#include "core/deflate/deflate_codes.h"

namespace {

// A code as it goes out: its bits in output order and their count.
struct out_code {
    uint32_t bits;
    uint32_t count;
};

// The fixed literal/length codes (RFC 1951 section 3.2.6).
constexpr out_code fixed_symbol(int32_t symbol) {
    if (symbol < 144) return {reverse_code_bits(static_cast<uint32_t>(48 + symbol), 8), 8};
    if (symbol < 256) return {reverse_code_bits(static_cast<uint32_t>(400 + symbol - 144), 9), 9};
    if (symbol < 280) return {reverse_code_bits(static_cast<uint32_t>(symbol - 256), 7), 7};
    return {reverse_code_bits(static_cast<uint32_t>(192 + symbol - 280), 8), 8};
}

constexpr std::array<out_code, 256> literal_codes = [] {
    std::array<out_code, 256> t{};
    for (int32_t b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = fixed_symbol(b);
    return t;
}();

// Length 3 to 258: its symbol's code followed by the extra bits.
constexpr std::array<out_code, 259> length_codes = [] {
    std::array<out_code, 259> t{};
    for (int32_t length = 3; length <= 258; ++length) {
        int32_t l = 0;
        while (l < 28 && deflate_length_base[l + 1] <= length) ++l;
        if (length == 258) l = 28;
        out_code symbol = fixed_symbol(257 + l);
        t[static_cast<size_t>(length)] = {symbol.bits | static_cast<uint32_t>(length - deflate_length_base[l])
                                                            << symbol.count,
                                          symbol.count + static_cast<uint32_t>(deflate_length_extra[l])};
    }
    return t;
}();

// The distance code of distance d - 1: entries 0-255 for d up to 256,
// then 256 + (d - 1) / 128. Every code above 256 starts at a multiple of
// 128 plus one, so one distance stands for its whole slot.
constexpr std::array<uint8_t, 512> distance_code_of = [] {
    std::array<uint8_t, 512> t{};
    for (size_t slot = 0; slot < t.size(); ++slot) {
        int32_t d = slot < 256 ? static_cast<int32_t>(slot) + 1 : (static_cast<int32_t>(slot - 256) << 7) + 1;
        int32_t code = 0;
        while (code < 29 && deflate_distance_base[code + 1] <= d) ++code;
        t[slot] = static_cast<uint8_t>(code);
    }
    return t;
}();

constexpr int32_t max_distance = 32768;
constexpr int32_t min_match = 4;
constexpr int32_t max_match = 258;
// Matches up to this long enter every position they cover.
constexpr int32_t entered_match = 64;

// Bits are packed least significant first; whole 32-bit words leave at once.
class bit_writer {
public:
    explicit bit_writer(uint8_t* out) : out_(out) {}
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
    // Pads to a byte boundary and writes what is left.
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

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint32_t hash4(uint32_t v, int32_t bits) { return (v * 2654435761u) >> (32 - bits); }

// The number of equal bytes at a and b, up to `limit`.
int32_t match_length(const uint8_t* a, const uint8_t* b, int32_t limit) {
    int32_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + __builtin_ctzll(x ^ y) / 8;
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

void put_match(bit_writer& w, int32_t length, int32_t distance) {
    const out_code& l = length_codes[static_cast<size_t>(length)];
    w.put(l.bits, l.count);
    size_t slot =
        distance <= 256 ? static_cast<size_t>(distance - 1) : static_cast<size_t>(256 + ((distance - 1) >> 7));
    int32_t code = distance_code_of[slot];
    w.put(reverse_code_bits(static_cast<uint32_t>(code), 5) |
              static_cast<uint32_t>(distance - deflate_distance_base[code]) << 5,
          5 + static_cast<uint32_t>(deflate_distance_extra[code]));
}

// Compresses data[start, length) into `out`, which holds at least
// (length - start) * 9 / 8 + 16 bytes; its matches may reach back into
// data[0, start), the text before it.  The end of what was written.
uint8_t* compress(const uint8_t* data, int32_t start, int32_t length, uint8_t* out) {
    bit_writer w(out);
    w.put(2, 3);  // not final, fixed Huffman codes
    int32_t bits = length < 1024 ? 10 : length < 8192 ? 12 : 14;
    // Positions + 1; 0 marks an empty slot.
    uint32_t table[1 << 14];
    std::memset(table, 0, sizeof(uint32_t) << bits);
    const int32_t last_hashed = length - min_match;
    for (int32_t p = 0; p < start && p <= last_hashed; ++p)
        table[hash4(load32(data + p), bits)] = static_cast<uint32_t>(p + 1);
    int32_t at = start;
    // The match at `p` with the candidate its hash slot held (which it
    // then takes), 0 for none.
    auto match_at = [&](int32_t p, int32_t& distance) {
        uint32_t h = hash4(load32(data + p), bits);
        int32_t candidate = static_cast<int32_t>(table[h]) - 1;
        table[h] = static_cast<uint32_t>(p + 1);
        if (candidate < 0 || p - candidate > max_distance || load32(data + candidate) != load32(data + p)) return 0;
        int32_t limit = length - p < max_match ? length - p : max_match;
        distance = p - candidate;
        return min_match + match_length(data + candidate + min_match, data + p + min_match, limit - min_match);
    };
    int32_t distance = 0;
    int32_t found = at <= last_hashed ? match_at(at, distance) : 0;
    while (at <= last_hashed) {
        if (found > 0 && found < entered_match && at + 1 <= last_hashed) {
            // One step of lazy matching: a longer match at the next byte
            // wins over this one, which becomes a literal.
            int32_t next_distance = 0;
            int32_t next = match_at(at + 1, next_distance);
            if (next > found + 1) {
                const out_code& c = literal_codes[data[at]];
                w.put(c.bits, c.count);
                ++at;
                found = next;
                distance = next_distance;
                continue;
            }
        }
        if (found > 0) {
            put_match(w, found, distance);
            int32_t end = at + found;
            int32_t from = found <= entered_match ? at + 2 : end - 3;
            for (int32_t p = from; p < end && p <= last_hashed; ++p)
                table[hash4(load32(data + p), bits)] = static_cast<uint32_t>(p + 1);
            at = end;
        } else {
            const out_code& c = literal_codes[data[at]];
            w.put(c.bits, c.count);
            ++at;
        }
        found = at <= last_hashed ? match_at(at, distance) : 0;
    }
    for (; at < length; ++at) {
        const out_code& c = literal_codes[data[at]];
        w.put(c.bits, c.count);
    }
    w.put(0, 7);  // end of block: code 256
    w.put(0, 3);  // an empty stored block, not final
    uint8_t* end = w.flush();
    const uint8_t sync[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(end, sync, 4);
    return end + 4;
}

}  // namespace

void deflate_quick_piece(const str& text, str& out, std::string_view before) {
    const int32_t length = text.length();
    if (length == 0) return;
    if (before.size() > static_cast<size_t>(quick_window_before)) before = before.substr(before.size() - quick_window_before);
    // The text after what it may refer to, in one buffer.
    const int32_t start = static_cast<int32_t>(before.size());
    const uint8_t* data = reinterpret_cast<const uint8_t*>(text.view().data());
    std::unique_ptr<uint8_t[]> joined;
    if (start > 0) {
        joined.reset(new uint8_t[static_cast<size_t>(start + length)]);
        std::memcpy(joined.get(), before.data(), before.size());
        std::memcpy(joined.get() + start, data, static_cast<size_t>(length));
        data = joined.get();
    }
    const size_t room = static_cast<size_t>(length) * 9 / 8 + 16;
    uint8_t small[4096];
    std::unique_ptr<uint8_t[]> large;
    uint8_t* buffer = small;
    if (room > sizeof(small)) {
        large.reset(new uint8_t[room]);
        buffer = large.get();
    }
    uint8_t* end = compress(data, start, start + length, buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<int>(end - buffer));
}

void zlib_head(str& out) { out.append("\x78\x9C", 2); }

void zlib_close(uint32_t check, str& out) {
    // A final fixed block holding only its end code (3 bits, then 7).
    const char tail[6] = {0x03,
                          0x00,
                          static_cast<char>(check >> 24),
                          static_cast<char>(check >> 16 & 0xFF),
                          static_cast<char>(check >> 8 & 0xFF),
                          static_cast<char>(check & 0xFF)};
    out.append(tail, 6);
}

str zlib_compress_quick(const str& text) {
    if (text.empty()) return str();
    str out;
    out.reserve(text.length() / 3 + 64);
    zlib_head(out);
    deflate_quick_piece(text, out);
    zlib_close(adler32_of(text), out);
    return out;
}

uint32_t adler32_of(const str& text) {
    adler32 check;
    check.add(reinterpret_cast<const uint8_t*>(text.view().data()), static_cast<size_t>(text.length()));
    return check.value();
}

uint32_t adler32_join(uint32_t first, uint32_t second, int64_t second_length) {
    constexpr uint32_t base = 65521;
    uint32_t rem = static_cast<uint32_t>(second_length % base);
    uint32_t sum1 = first & 0xFFFF;
    uint32_t sum2 = static_cast<uint32_t>(static_cast<uint64_t>(rem) * sum1 % base);
    sum1 += (second & 0xFFFF) + base - 1;
    sum2 += (first >> 16) + (second >> 16) + base - rem;
    if (sum1 >= base) sum1 -= base;
    if (sum1 >= base) sum1 -= base;
    if (sum2 >= base << 1) sum2 -= base << 1;
    if (sum2 >= base) sum2 -= base;
    return sum1 | sum2 << 16;
}
