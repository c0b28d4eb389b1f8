#include "core/deflate/deflate_block.h"

#include <algorithm>
#include <array>

#include "core/deflate/deflate_codes.h"

namespace {

constexpr int32_t max_code_bits = 15;
constexpr int32_t max_length_code_bits = 7;
constexpr int32_t length_code_symbols = 19;
// Fewer symbols than this go out with the fixed codes: a dynamic header would
// cost more than it saves.
constexpr size_t few_symbols = 128;
// The order in which the code length code's lengths are written.
constexpr uint8_t length_code_order[length_code_symbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

// The symbol of each match length 3-258 and of each distance d - 1 (0-255,
// then 256 + (d - 1) / 128 for the longer ones: every code above 256 starts
// at a multiple of 128 plus one, so one distance stands for its whole slot).
constexpr std::array<uint8_t, 259> length_symbol = [] {
    std::array<uint8_t, 259> t{};
    for (int32_t length = 3; length <= 258; ++length) {
        int32_t l = 0;
        while (l < 28 && deflate_length_base[l + 1] <= length) ++l;
        t[static_cast<size_t>(length)] = static_cast<uint8_t>(length == 258 ? 28 : l);
    }
    return t;
}();

constexpr std::array<uint8_t, 512> distance_symbol = [] {
    std::array<uint8_t, 512> t{};
    for (size_t slot = 0; slot < t.size(); ++slot) {
        const int32_t d = slot < 256 ? static_cast<int32_t>(slot) + 1 : (static_cast<int32_t>(slot - 256) << 7) + 1;
        int32_t code = 0;
        while (code < 29 && deflate_distance_base[code + 1] <= d) ++code;
        t[slot] = static_cast<uint8_t>(code);
    }
    return t;
}();

int32_t distance_code(int32_t distance) {
    return distance_symbol[distance <= 256 ? static_cast<size_t>(distance - 1)
                                           : static_cast<size_t>(256 + ((distance - 1) >> 7))];
}

// A Huffman code of up to N symbols: each symbol's length and its bits in
// output order.
template <int N>
struct huffman_code {
    uint8_t lengths[N] = {};
    uint16_t bits[N] = {};
};

struct counted {
    uint32_t count;  // then the node's parent, then its depth
    uint16_t symbol;
};

// The optimal code lengths of the sorted counts, in place (Moffat and
// Katajainen): afterwards each entry holds its leaf's depth, the rarest
// the deepest.
void minimum_redundancy(counted* a, int32_t n) {
    if (n == 1) {
        a[0].count = 1;
        return;
    }
    // First the internal nodes' weights, each pointing at its parent.
    a[0].count += a[1].count;
    int32_t root = 0, leaf = 2;
    for (int32_t next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root].count < a[leaf].count) {
            a[next].count = a[root].count;
            a[root++].count = static_cast<uint32_t>(next);
        } else {
            a[next].count = a[leaf++].count;
        }
        if (leaf >= n || (root < next && a[root].count < a[leaf].count)) {
            a[next].count += a[root].count;
            a[root++].count = static_cast<uint32_t>(next);
        } else {
            a[next].count += a[leaf++].count;
        }
    }
    // The internal nodes' depths, then the leaves'.
    a[n - 2].count = 0;
    for (int32_t next = n - 3; next >= 0; --next) a[next].count = a[a[next].count].count + 1;
    int32_t available = 1, used = 0, depth = 0;
    root = n - 2;
    int32_t next = n - 1;
    while (available > 0) {
        while (root >= 0 && static_cast<int32_t>(a[root].count) == depth) {
            ++used;
            --root;
        }
        while (available > used) {
            a[next--].count = static_cast<uint32_t>(depth);
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

// Canonical codes of the lengths (section 3.2.2), bits reversed for output.
template <int N>
void assign_bits(huffman_code<N>& code) {
    uint32_t at_length[max_code_bits + 1] = {};
    for (int32_t s = 0; s < N; ++s) ++at_length[code.lengths[s]];
    at_length[0] = 0;
    uint32_t next_code[max_code_bits + 1] = {};
    uint32_t c = 0;
    for (int32_t l = 1; l <= max_code_bits; ++l) {
        c = (c + at_length[l - 1]) << 1;
        next_code[l] = c;
    }
    for (int32_t s = 0; s < N; ++s)
        if (code.lengths[s] != 0)
            code.bits[s] = static_cast<uint16_t>(reverse_code_bits(next_code[code.lengths[s]]++, code.lengths[s]));
}

// The code of the counts with lengths of at most `limit` bits; at least two
// symbols get a code (symbols 0 and 1 are added where fewer are used).
template <int N>
huffman_code<N> make_code(const uint32_t (&counts)[N], int32_t limit) {
    huffman_code<N> code;
    counted sorted[N];
    int32_t n = 0;
    for (int32_t s = 0; s < N; ++s)
        if (counts[s] != 0) sorted[n++] = {counts[s], static_cast<uint16_t>(s)};
    for (uint16_t s = 0; n < 2; ++s)
        if (counts[s] == 0) sorted[n++] = {1, s};
    std::sort(sorted, sorted + n, [](const counted& a, const counted& b) {
        return a.count != b.count ? a.count < b.count : a.symbol < b.symbol;
    });
    minimum_redundancy(sorted, n);
    // How many leaves at each depth; those past the limit go to it, then
    // leaves move down from the deepest shorter level until the lengths
    // fill the code exactly (the Kraft sum is 1).
    int32_t at_length[32] = {};
    for (int32_t i = 0; i < n; ++i) ++at_length[std::min<uint32_t>(sorted[i].count, 31)];
    for (int32_t l = limit + 1; l < 32; ++l) {
        at_length[limit] += at_length[l];
        at_length[l] = 0;
    }
    uint32_t kraft = 0;
    for (int32_t l = 1; l <= limit; ++l) kraft += static_cast<uint32_t>(at_length[l]) << (limit - l);
    while (kraft > (1u << limit)) {
        --at_length[limit];
        for (int32_t l = limit - 1; l > 0; --l)
            if (at_length[l] != 0) {
                --at_length[l];
                at_length[l + 1] += 2;
                break;
            }
        --kraft;
    }
    // The rarest symbols take the longest codes.
    int32_t i = 0;
    for (int32_t l = limit; l >= 1; --l)
        for (int32_t k = at_length[l]; k > 0; --k) code.lengths[sorted[i++].symbol] = static_cast<uint8_t>(l);
    assign_bits(code);
    return code;
}

// The code length sequence with its runs (section 3.2.7): each item a
// symbol 0-18 and its extra bits.
struct length_item {
    uint8_t symbol;
    uint8_t extra;
};

int32_t run_items(const uint8_t* lengths, int32_t n, length_item* out) {
    int32_t count = 0;
    for (int32_t i = 0; i < n;) {
        const uint8_t v = lengths[i];
        int32_t run = 1;
        while (i + run < n && lengths[i + run] == v) ++run;
        i += run;
        if (v == 0) {
            for (; run >= 11; run -= std::min(run, 138))
                out[count++] = {18, static_cast<uint8_t>(std::min(run, 138) - 11)};
            if (run >= 3) {
                out[count++] = {17, static_cast<uint8_t>(run - 3)};
                run = 0;
            }
        } else {
            out[count++] = {v, 0};
            --run;
            for (; run >= 3; run -= std::min(run, 6)) out[count++] = {16, static_cast<uint8_t>(std::min(run, 6) - 3)};
        }
        for (; run > 0; --run) out[count++] = {v, 0};
    }
    return count;
}

constexpr uint8_t length_item_extra_bits[length_code_symbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                 0, 0, 0, 0, 0, 0, 2, 3, 7};

// The fixed codes' lengths.
constexpr uint8_t fixed_literal_length(int32_t s) { return s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8; }

template <int N>
uint64_t coded_bits(const uint32_t (&counts)[N], const uint8_t (&lengths)[N]) {
    uint64_t bits = 0;
    for (int32_t s = 0; s < N; ++s) bits += static_cast<uint64_t>(counts[s]) * lengths[s];
    return bits;
}

struct block_codes {
    huffman_code<deflate_literal_symbols> literals;
    huffman_code<deflate_distance_symbols> distances;
};

const block_codes& fixed_codes() {
    static const block_codes codes = [] {
        block_codes c;
        for (int32_t s = 0; s < deflate_literal_symbols; ++s) c.literals.lengths[s] = fixed_literal_length(s);
        for (uint8_t& l : c.distances.lengths) l = 5;
        assign_bits(c.literals);
        assign_bits(c.distances);
        return c;
    }();
    return codes;
}

// The symbols in the codes, then the end code.
void write_symbols(const std::vector<uint32_t>& items, const block_codes& codes, deflate_bit_writer& w) {
    const auto& lit = codes.literals;
    const auto& dist = codes.distances;
    for (uint32_t item : items) {
        if (item < 256) {
            w.put(lit.bits[item], lit.lengths[item]);
            continue;
        }
        const int32_t length = static_cast<int32_t>(item >> 16), distance = static_cast<int32_t>(item & 0xFFFF);
        const int32_t l = length_symbol[static_cast<size_t>(length)];
        w.put(lit.bits[257 + l] | static_cast<uint32_t>(length - deflate_length_base[l]) << lit.lengths[257 + l],
              lit.lengths[257 + l] + static_cast<uint32_t>(deflate_length_extra[l]));
        const int32_t d = distance_code(distance);
        w.put(dist.bits[d] | static_cast<uint32_t>(distance - deflate_distance_base[d]) << dist.lengths[d],
              dist.lengths[d] + static_cast<uint32_t>(deflate_distance_extra[d]));
    }
    w.put(lit.bits[256], lit.lengths[256]);
}

}  // namespace

void deflate_symbols::match(int32_t length, int32_t distance) {
    items_.push_back(static_cast<uint32_t>(length) << 16 | static_cast<uint32_t>(distance));
    ++literal_counts_[257 + length_symbol[static_cast<size_t>(length)]];
    ++distance_counts_[distance_code(distance)];
}

void write_deflate_block(const deflate_symbols& symbols, deflate_bit_writer& w) {
    uint32_t literal_counts[deflate_literal_symbols];
    std::memcpy(literal_counts, symbols.literal_counts_, sizeof literal_counts);
    literal_counts[256] = 1;
    const block_codes& fixed = fixed_codes();
    const uint64_t fixed_bits =
        coded_bits(literal_counts, fixed.literals.lengths) + coded_bits(symbols.distance_counts_, fixed.distances.lengths);
    if (symbols.items_.size() < few_symbols) {
        w.put(2, 3);  // not final, fixed codes
        return write_symbols(symbols.items_, fixed, w);
    }
    block_codes codes{make_code(literal_counts, max_code_bits), make_code(symbols.distance_counts_, max_code_bits)};

    // The lengths of both codes as one sequence, without the unused tails.
    int32_t literal_count = deflate_literal_symbols, distance_count = deflate_distance_symbols;
    while (literal_count > 257 && codes.literals.lengths[literal_count - 1] == 0) --literal_count;
    while (distance_count > 1 && codes.distances.lengths[distance_count - 1] == 0) --distance_count;
    uint8_t all_lengths[deflate_literal_symbols + deflate_distance_symbols];
    std::memcpy(all_lengths, codes.literals.lengths, static_cast<size_t>(literal_count));
    std::memcpy(all_lengths + literal_count, codes.distances.lengths, static_cast<size_t>(distance_count));
    length_item items[deflate_literal_symbols + deflate_distance_symbols];
    const int32_t item_count = run_items(all_lengths, literal_count + distance_count, items);
    uint32_t item_counts[length_code_symbols] = {};
    for (int32_t i = 0; i < item_count; ++i) ++item_counts[items[i].symbol];
    const huffman_code<length_code_symbols> length_code = make_code(item_counts, max_length_code_bits);
    int32_t order_count = length_code_symbols;
    while (order_count > 4 && length_code.lengths[length_code_order[order_count - 1]] == 0) --order_count;

    // The extra bits are the same either way; the codes decide.
    uint64_t dynamic_bits = 14 + 3 * static_cast<uint64_t>(order_count) +
                            coded_bits(literal_counts, codes.literals.lengths) +
                            coded_bits(symbols.distance_counts_, codes.distances.lengths);
    for (int32_t i = 0; i < item_count; ++i)
        dynamic_bits += length_code.lengths[items[i].symbol] + length_item_extra_bits[items[i].symbol];
    if (fixed_bits <= dynamic_bits) {
        w.put(2, 3);
        return write_symbols(symbols.items_, fixed, w);
    }
    w.put(4, 3);  // not final, dynamic codes
    w.put(static_cast<uint32_t>(literal_count - 257), 5);
    w.put(static_cast<uint32_t>(distance_count - 1), 5);
    w.put(static_cast<uint32_t>(order_count - 4), 4);
    for (int32_t i = 0; i < order_count; ++i) w.put(length_code.lengths[length_code_order[i]], 3);
    for (int32_t i = 0; i < item_count; ++i) {
        const length_item& item = items[i];
        w.put(length_code.bits[item.symbol] | static_cast<uint32_t>(item.extra) << length_code.lengths[item.symbol],
              length_code.lengths[item.symbol] + length_item_extra_bits[item.symbol]);
    }
    write_symbols(symbols.items_, codes, w);
}
