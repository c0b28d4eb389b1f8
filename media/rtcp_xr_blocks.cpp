// The RLE, receipt-times and DLRR report blocks of an XR packet
// (rtcp_xr.h).  Each block that has a negotiated size limit is tried with
// thinning 0 to 15 (only sequence numbers that are multiples of 2^T) and
// the first one below the limit is sent; a thinning whose chunks already
// reach the limit is given up at once, so the work stays bounded by the
// limit and the number of noted packets.
#include "media/rtcp_xr.h"

namespace {

void rtcp_xr_blocks_put16(str& out, int64_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// Rounds down for negative values too, where C++ division rounds toward 0. interval_begin is -1
// when the first packet has number 0; with step 4 this gives -4, so the caller starts at 0 and not
// at 4.
int64_t rtcp_xr_blocks_floor_multiple(int64_t v, int64_t step) {
    int64_t q = v / step;
    if (v % step != 0 && v < 0) --q;
    return q * step;
}

bool rtcp_xr_blocks_is_multiple(int64_t v, int64_t step) { return v % step == 0; }

enum class rtcp_xr_rle_kind { loss, duplicates };

// One RLE block at one thinning, or empty when it would not stay below
// `limit` bytes or has no entry.
str rtcp_xr_blocks_rle(const rtcp_xr_state& s, rtcp_xr_rle_kind kind, int thinning, int limit, const str& ssrc) {
    const int64_t step = int64_t{1} << thinning;
    int64_t start = rtcp_xr_blocks_floor_multiple(s.interval_begin, step) + step;
    bool any = false;
    for (const auto& entry : s.packets) {
        if (rtcp_xr_blocks_is_multiple(entry.first, step)) {
            // A late packet from before the interval moves the start back to it. The map is
            // ordered, so the first multiple found is the smallest.
            if (entry.first < start) start = entry.first;
            any = true;
            break;
        }
    }
    if (!any) return str();
    rle_encoder encoder;
    int64_t position = start;
    for (const auto& [key, note] : s.packets) {
        if (key < start || !rtcp_xr_blocks_is_multiple(key, step)) continue;
        // Multiples that never arrived become 0 bits: from position 104 to key 112 with step 4
        // there are two, 104 and 108.
        if (key > position)
            encoder.add_many(static_cast<int>(position), false, (key - position) / step, thinning, limit);
        encoder.add(key, kind == rtcp_xr_rle_kind::loss ? true : note.copies > 1);
        position = static_cast<int64_t>(key) + step;
        // Chunks only grow, so a block that reaches the limit with its 12 header bytes cannot fit
        // any more.
        if (12 + encoder.chunks.length() >= limit) return str();
    }
    int type = kind == rtcp_xr_rle_kind::loss ? 1 : 2;
    str block = encoder.finish_block(type, thinning, ssrc);
    return block.length() < limit ? block : str();
}

str rtcp_xr_blocks_rle_best(const rtcp_xr_state& s, rtcp_xr_rle_kind kind, int limit, const str& ssrc) {
    // Each further thinning halves the candidate numbers, so going upward picks the most detailed
    // block that fits.
    for (int thinning = 0; thinning < 16; ++thinning) {
        str block = rtcp_xr_blocks_rle(s, kind, thinning, limit, ssrc);
        if (!block.empty()) return block;
    }
    return str();
}

}  // namespace

void rle_encoder::flush_run() {
    // Bit 14 holds the run's value and the low 14 bits its length: 20 ones give 0x4014. An encoder
    // with no open run yields a null chunk.
    int chunk = count == 0 ? 0 : (run_bit ? 1 << 14 : 0) | count;
    rtcp_xr_blocks_put16(chunks, chunk);
    count = 0;
}

// Entries start as a run. A differing bit turns a run of up to 14 into a bit vector, while a
// longer run is written out and a new one begins. Five ones and a zero become the vector 111110,
// which collects entries until it holds 15.
void rle_encoder::add(int seq, bool bit) {
    if (!begun) {
        begin_seq = seq;
        begun = true;
    }
    end_seq = static_cast<int>(static_cast<int64_t>(seq) + 1);
    if (vector_mode) {
        bits = bits * 2 + (bit ? 1 : 0);
        if (++count == 15) {
            rtcp_xr_blocks_put16(chunks, 0x8000 | bits);
            vector_mode = false;
            count = 0;
            bits = 0;
        }
        return;
    }
    if (count == 0) {
        count = 1;
        run_bit = bit;
    } else if (count == 16383) {
        flush_run();
        count = 1;
        run_bit = bit;
    } else if (bit == run_bit) {
        ++count;
    } else if (count > 14) {
        flush_run();
        count = 1;
        run_bit = bit;
    } else {
        bits = 0;
        for (int i = 0; i < count; ++i) bits = bits * 2 + (run_bit ? 1 : 0);
        bits = bits * 2 + (bit ? 1 : 0);
        ++count;
        vector_mode = true;
        if (count == 15) {
            rtcp_xr_blocks_put16(chunks, 0x8000 | bits);
            vector_mode = false;
            count = 0;
            bits = 0;
        }
    }
}

void rle_encoder::add_many(int seq, bool bit, int64_t n, int thinning, int byte_limit) {
    const int64_t step = int64_t{1} << thinning;
    int64_t at = seq;
    while (n > 0 && chunks.length() < byte_limit) {
        // Only an open run of the same bit can grow in bulk; add handles the rest and opens each
        // new run. 20000 zeros on an empty encoder take two calls of add and two bulk steps, of
        // 16382 and 3616.
        if (!vector_mode && count > 0 && run_bit == bit && count < 16383) {
            int64_t take = n < 16383 - count ? n : 16383 - count;
            count += static_cast<int>(take);
            end_seq = static_cast<int>(at + (take - 1) * step + 1);
            at += take * step;
            n -= take;
            continue;
        }
        add(static_cast<int>(at), bit);
        at += step;
        --n;
    }
}

str rle_encoder::finish_block(int type, int thinning, const str& ssrc) {
    if (vector_mode) {
        // A partly filled vector is moved to the high end of its 15 bits; end_seq tells the reader
        // where the real entries stop.
        rtcp_xr_blocks_put16(chunks, 0x8000 | bits << (15 - count));
    } else {
        flush_run();
    }
    // An odd number of chunks gets a null chunk, as the block length counts whole 32-bit words.
    if (chunks.length() % 4 != 0) rtcp_xr_blocks_put16(chunks, 0);
    str block;
    block += static_cast<char>(type);
    block += static_cast<char>(thinning & 0x0F);
    rtcp_xr_blocks_put16(block, chunks.length() / 4 + 2);
    block += ssrc;
    rtcp_xr_blocks_put16(block, begin_seq);
    rtcp_xr_blocks_put16(block, end_seq);
    block += chunks;
    *this = rle_encoder{};
    return block;
}

str rtcp_xr_state::loss_rle_block(const str& ssrc) const {
    return rtcp_xr_blocks_rle_best(*this, rtcp_xr_rle_kind::loss, loss_rle_max, ssrc);
}

str rtcp_xr_state::dup_rle_block(const str& ssrc) const {
    return rtcp_xr_blocks_rle_best(*this, rtcp_xr_rle_kind::duplicates, dup_rle_max, ssrc);
}

str rtcp_xr_state::receipt_times_block(const str& ssrc) const {
    for (int thinning = 0; thinning < 16; ++thinning) {
        const int64_t step = int64_t{1} << thinning;
        str runs, arrivals_of_run;
        int64_t first = 0, last = 0;
        bool open = false;
        auto close_run = [&] {
            rtcp_xr_blocks_put16(runs, first);
            rtcp_xr_blocks_put16(runs, last + 1);
            runs += arrivals_of_run;
            arrivals_of_run.clear();
        };
        for (const auto& [key, note] : packets) {
            if (!rtcp_xr_blocks_is_multiple(key, step)) continue;
            // Once the limit is reached the block built below is too long, so the next thinning is
            // tried.
            if (runs.length() + (open ? 4 + arrivals_of_run.length() : 0) >= rcpt_times_max) break;
            if (open && key == last + step) {
                last = key;
            } else {
                if (open) close_run();
                first = last = key;
                open = true;
            }
            rtcp_xr_blocks_put16(arrivals_of_run, note.arrival >> 16);
            rtcp_xr_blocks_put16(arrivals_of_run, note.arrival);
        }
        if (!open) continue;
        close_run();
        str block;
        block += static_cast<char>(3);
        block += static_cast<char>(thinning);
        rtcp_xr_blocks_put16(block, runs.length() / 4 + 1);
        block += ssrc;
        block += runs;
        if (block.length() < rcpt_times_max) return block;
    }
    return str();
}

str rtcp_xr_state::dlrr_block(const str& ssrc, uint64_t now_ns) const {
    // Rounded to the nearest millisecond, and 0 when the clock is not past the arrival. A delay of
    // 1500 ms becomes 98304, written as 0x0001 and 0x8000.
    uint64_t since_ms = now_ns > rrtr_time ? (now_ns - rrtr_time + 500000) / 1000000 : 0;
    uint64_t dlrr = since_ms * 65536 / 1000;
    // The explicit length is needed because the literal contains zero bytes. The 3 is the length
    // of a 16-byte block in words minus one.
    str block("\x05\x00\x00\x03", 4);
    block += ssrc;
    block += rrtr_lsr;
    rtcp_xr_blocks_put16(block, static_cast<int64_t>(dlrr >> 16));
    rtcp_xr_blocks_put16(block, static_cast<int64_t>(dlrr));
    return block;
}
