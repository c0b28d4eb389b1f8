#include "core/deflate/deflate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/deflate/adler32.h"
#include "core/deflate/fixed_block.h"

namespace {

// A position of the window in its hash chain: the next older position with
// the same hash, the next newer one (-1 when it heads the chain) and its
// bucket.  Left unset until its position is entered: a stream of a short
// text touches only the nodes it uses (the whole array is 192 KiB).
struct chain_node {
    int16_t next;
    int16_t newer;
    int16_t bucket;
};

int32_t trigram_hash(uint8_t b0, uint8_t b1, uint8_t b2) { return (b0 * 257 + b1 * 263 + b2 * 269) % deflate_hash_size; }

class deflate_stream {
public:
    deflate_stream() {
        for (int16_t& h : heads_) h = -1;
    }

    // Compresses one piece; the first writes the zlib header and opens the
    // one fixed block that every piece continues.
    void chunk(const uint8_t* data, int32_t length) {
        // The two bytes that the last piece kept back are coded with this one.
        make_room(static_cast<int64_t>(length) + 2);
        if (header_pending_) {
            std::memcpy(writer_.position(), zlib_head_bytes, 2);
            writer_.move_to(writer_.position() + 2);
            header_pending_ = false;
            writer_.open_block();
        }
        match(data, length);
    }

    // Ends the open block and writes an empty stored block (final or not),
    // which leaves the output on a byte boundary.
    void finish(bool final) {
        make_room(0);
        writer_.end_block(final);
    }

    // A final empty fixed block and the stream's check value.
    void close_stream(uint32_t check) {
        make_room(0);
        writer_.move_to(zlib_close_at(check, writer_.position()));
    }

    str output() const {
        return str(output_.data(), static_cast<int>(writer_.position() - bytes()));
    }

private:
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(output_.data()); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(output_.data()); }

    // Room for the codes of `length` more bytes of text and the block's end.
    void make_room(int64_t length) {
        const size_t used = output_.empty() ? 0 : static_cast<size_t>(writer_.position() - bytes());
        const size_t need = used + fixed_block_room(length);
        if (output_.size() >= need) return;
        output_.resize(std::max(need, output_.size() * 2));
        writer_.move_to(bytes() + used);
    }

    void literal(uint8_t byte) { writer_.literal(byte); }

    // A match, in pieces of at most 258 that each repeat the distance; a rest
    // of 259 or 260 is split so that no piece is shorter than 3.
    void length_distance(int32_t distance, int32_t length) {
        while (length > 0) {
            int32_t piece = length > 260 ? 258 : (length >= 259 ? length - 3 : length);
            length -= piece;
            writer_.match(piece, distance);
        }
    }

    // Enters a byte into the window and its hash chain.  The node it takes
    // belonged to the byte entered a window ago, the oldest of its chain.
    void insert(uint8_t byte, int32_t hash) {
        chain_node& node = nodes_[position_];
        if (entered_ < deflate_window_size) {
            ++entered_;  // the first lap: the node was never in a chain
        } else if (node.newer < 0) {
            heads_[node.bucket] = -1;
        } else {
            nodes_[node.newer].next = -1;
        }
        int16_t head = heads_[hash];
        node.next = head;
        node.newer = -1;
        node.bucket = static_cast<int16_t>(hash);
        heads_[hash] = static_cast<int16_t>(position_);
        if (head >= 0) nodes_[head].newer = static_cast<int16_t>(position_);
        window_[position_] = byte;
        position_ = (position_ + 1) % deflate_window_size;
    }

    // The byte at `index` of the piece (before its start: in the window),
    // while the parse stands at `current`: every byte before `current` has
    // been entered, so the window position belongs to data[current].
    uint8_t history(const uint8_t* data, int32_t current, int32_t index) const {
        if (index >= 0) return data[index];
        int32_t i = (position_ - current + index) % deflate_window_size;
        return window_[i < 0 ? i + deflate_window_size : i];
    }

    // Passes over one byte of the piece: entered when two more follow it in
    // the piece, else kept for the next piece.
    void advance(const uint8_t* data, int32_t length, int32_t at) {
        if (at + 2 < length)
            insert(data[at], trigram_hash(data[at], data[at + 1], data[at + 2]));
        else
            pending_[pending_count_++] = data[at];
    }

    void match(const uint8_t* data, int32_t length) {
        // The last bytes of the previous piece enter the window once two
        // successors are known.
        int32_t first = 0;
        while (first < pending_count_ && pending_count_ - first + length >= 3) {
            auto successor = [&](int32_t k) { return k < pending_count_ ? pending_[k] : data[k - pending_count_]; };
            insert(pending_[first], trigram_hash(pending_[first], successor(first + 1), successor(first + 2)));
            ++first;
        }
        for (int32_t i = first; i < pending_count_; ++i) pending_[i - first] = pending_[i];
        pending_count_ -= first;

        int32_t waiting_length = 0, waiting_distance = 0;
        int32_t distances[deflate_max_candidates];
        int32_t at = 0;
        while (at < length) {
            int32_t left = length - at;
            int32_t found = 0;
            if (left >= 3) {
                int32_t hash = trigram_hash(data[at], data[at + 1], data[at + 2]);
                int32_t looked = 0;
                for (int32_t p = heads_[hash]; p >= 0 && found < deflate_max_candidates && looked < deflate_chain_limit;
                     p = nodes_[p].next, ++looked) {
                    int32_t distance =
                        deflate_window_size - ((p - position_ + deflate_window_size) % deflate_window_size);
                    bool counts = true;
                    for (int32_t k = 0; k < 3 && counts; ++k) counts = history(data, at, at + k - distance) == data[at + k];
                    if (counts) distances[found++] = distance;
                }
            }
            if (found == 0) {
                if (waiting_length > 0) {
                    length_distance(waiting_distance, waiting_length);
                    for (int32_t k = 0; k < waiting_length - 1; ++k) advance(data, length, at++);
                    waiting_length = 0;
                } else {
                    literal(data[at]);
                    advance(data, length, at++);
                }
                continue;
            }
            // The longest candidate, the most recent among equals.  Each one
            // is extended on its own, and only when it matches at the byte
            // that would make it longer than the best so far; a match that
            // reaches the end of the piece ends the search, so a long run
            // costs one comparison per byte rather than one per candidate.
            int32_t new_length = 0;
            int32_t best = distances[0];
            for (int32_t c = 0; c < found && new_length < left; ++c) {
                const int32_t distance = distances[c];
                if (new_length > 0 && history(data, at, at + new_length - distance) != data[at + new_length]) continue;
                int32_t reach = 3;
                while (reach < left && history(data, at, at + reach - distance) == data[at + reach]) ++reach;
                if (reach > new_length) {
                    new_length = reach;
                    best = distance;
                }
            }
            if (waiting_length > 0 && waiting_length + 1 >= new_length) {
                length_distance(waiting_distance, waiting_length);
                for (int32_t k = 0; k < waiting_length - 1; ++k) advance(data, length, at++);
                waiting_length = 0;
                continue;
            }
            if (waiting_length > 0) literal(data[at - 1]);
            waiting_length = new_length;
            waiting_distance = best;
            advance(data, length, at++);
        }
    }

    chain_node nodes_[deflate_window_size];
    uint8_t window_[deflate_window_size] = {};
    int32_t position_ = 0;
    int32_t entered_ = 0;  // positions entered, up to the window's size
    int16_t heads_[deflate_hash_size];
    uint8_t pending_[2] = {};
    int32_t pending_count_ = 0;
    std::string output_;  // the codes so far, then room for more
    fixed_block_writer writer_{nullptr};
    bool header_pending_ = true;
};

const uint8_t* bytes_of(const str& s) { return reinterpret_cast<const uint8_t*>(s.view().data()); }

}  // namespace

str zlib_compress(const str& text) {
    if (text.empty()) return str();
    auto stream = std::make_unique<deflate_stream>();
    stream->chunk(bytes_of(text), text.length());
    stream->finish(false);
    stream->close_stream(adler32_of(text));
    return stream->output();
}

str zlib_compress_png(const std::vector<str>& pieces) {
    if (pieces.empty()) return str();
    auto stream = std::make_unique<deflate_stream>();
    for (const str& piece : pieces) stream->chunk(bytes_of(piece), piece.length());
    stream->finish(true);
    return stream->output();
}
