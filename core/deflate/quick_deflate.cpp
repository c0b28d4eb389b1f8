#include "core/deflate/quick_deflate.h"

#include <array>
#include <cstring>
#include <memory>

#include "core/deflate/adler32.h"
#include "core/deflate/fixed_block.h"

namespace {

constexpr int32_t max_distance = 32768;
constexpr int32_t min_match = 4;
constexpr int32_t max_match = 258;
// Matches up to this long enter every position they cover.
constexpr int32_t entered_match = 64;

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

// Compresses data[start, length) into `out`, which holds at least
// `fixed_block_room(length - start)` bytes; its matches may reach back into
// data[0, start), the text before it.  The end of what was written.
uint8_t* compress(const uint8_t* data, int32_t start, int32_t length, uint8_t* out) {
    fixed_block_writer w(out);
    w.open_block();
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
                w.literal(data[at]);
                ++at;
                found = next;
                distance = next_distance;
                continue;
            }
        }
        if (found > 0) {
            w.match(found, distance);
            int32_t end = at + found;
            int32_t from = found <= entered_match ? at + 2 : end - 3;
            for (int32_t p = from; p < end && p <= last_hashed; ++p)
                table[hash4(load32(data + p), bits)] = static_cast<uint32_t>(p + 1);
            at = end;
        } else {
            w.literal(data[at]);
            ++at;
        }
        found = at <= last_hashed ? match_at(at, distance) : 0;
    }
    for (; at < length; ++at) w.literal(data[at]);
    return w.end_block();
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
    const size_t room = fixed_block_room(length);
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

str zlib_compress_quick(const str& text) {
    if (text.empty()) return str();
    str out;
    out.reserve(text.length() / 3 + 64);
    zlib_head(out);
    deflate_quick_piece(text, out);
    zlib_close(adler32_of(text), out);
    return out;
}
