// Record-id sets: blocks, bodies, copy on write, walks and set algebra.
//
// A body (id_set.h) is one allocation, sized to fill its pool class.  No block in a body is
// empty and `count` is the number of set bits, so size() is constant time and
// two sets with the same ids have the same blocks.
#include "core/id_set.h"

#include <bit>
#include <cstring>
#include <new>

#include "core/format.h"
#include "core/invariants.h"
#include "core/log.h"

namespace {

// Each block costs its 256 bits plus its 32-bit block number, 36 bytes together, since the two
// arrays of a body share one capacity.
constexpr int per_block_bytes = sizeof(id_block) + sizeof(int32_t);
// The pools give power-of-two blocks with a 32-byte header of their own.
constexpr int pool_header_bytes = 32;

// Rounds the request up to a power of two and hands the slack back as extra capacity. One block:
// 24 + 36 + 32 = 92 bytes, rounded to 128, leaves 72 for blocks, so capacity 2. The blocks and
// keys stay uninitialized; the caller fills them before raising `used`.
id_set_body* new_body(int32_t blocks_needed) {
    if (blocks_needed < 1) blocks_needed = 1;
    size_t want = sizeof(id_set_body) + static_cast<size_t>(blocks_needed) * per_block_bytes + pool_header_bytes;
    size_t bytes = std::bit_ceil(want);
    int64_t capacity = static_cast<int64_t>(bytes - pool_header_bytes - sizeof(id_set_body)) / per_block_bytes;
    // The pool header is left out of the request, as the pool adds it itself: for 128 bytes this
    // asks for 96.
    auto* b = static_cast<id_set_body*>(::operator new(sizeof(id_set_body) + capacity * per_block_bytes));
    // The new body starts with one reference, which belongs to the handle the caller stores it in.
    b->refs = 1;
    b->used = 0;
    b->capacity = static_cast<int32_t>(capacity);
    b->unused = 0;
    b->count = 0;
    return b;
}

void free_body(id_set_body* b) { ::operator delete(b); }

// A body's content copied into a new body with room for `capacity` blocks.
id_set_body* copy_body(id_set_body* from, int32_t capacity) {
    // A capacity below the blocks in use is raised to them, so the copies below fit.
    id_set_body* b = new_body(capacity < from->used ? from->used : capacity);
    b->used = from->used;
    b->count = from->count;
    memcpy(b->blocks(), from->blocks(), static_cast<size_t>(from->used) * sizeof(id_block));
    // Blocks and keys are copied separately because the keys start after `capacity` blocks, and
    // the two capacities may differ.
    memcpy(b->keys(), from->keys(), static_cast<size_t>(from->used) * sizeof(int32_t));
    return b;
}

inline bool block_empty(const id_block& b) { return (b.words[0] | b.words[1] | b.words[2] | b.words[3]) == 0; }

inline int block_count(const id_block& b) {
    return std::popcount(b.words[0]) + std::popcount(b.words[1]) + std::popcount(b.words[2]) +
           std::popcount(b.words[3]);
}

// `bit` is the position within the block, 0 to 255: the upper two bits pick the word, the lower
// six the bit in it.
inline bool test_bit(const id_block& b, int bit) { return (b.words[bit >> 6] >> (bit & 63)) & 1; }

// Lowest set bit at or above p (0-255); -1 when none.
inline int lowest_from(const id_block& b, int p) {
    int w = p >> 6;
    // Masks off the bits below p in the first word only; later words are taken whole. For p = 70
    // that is word 1 without its lowest 6 bits.
    uint64_t m = b.words[w] & (~uint64_t{0} << (p & 63));
    for (;;) {
        if (m) return (w << 6) + std::countr_zero(m);
        if (++w == 4) return -1;
        m = b.words[w];
    }
}

// Highest set bit at or below p (0-255); -1 when none.
inline int highest_from(const id_block& b, int p) {
    int w = p >> 6;
    // Keeps bits 0 to p % 64 of the first word. For p = 130 that is word 2 shifted right by 61,
    // which leaves bits 0 to 2. The shift stays within 0 to 63.
    uint64_t m = b.words[w] & (~uint64_t{0} >> (63 - (p & 63)));
    for (;;) {
        if (m) return (w << 6) + 63 - std::countl_zero(m);
        if (--w < 0) return -1;
        m = b.words[w];
    }
}

// Position of the first key >= k in keys[0, n).
inline int32_t lower_bound(const int32_t* keys, int32_t n, int32_t k) {
    int32_t lo = 0, hi = n;
    while (lo < hi) {
        // The sum cannot overflow: block numbers end at 8388607, so n is at most 8388608.
        int32_t mid = (lo + hi) >> 1;
        if (keys[mid] < k)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Returns n when every key is below k, so a caller must test the position before reading
    // there, unless it knows that a key >= k exists.
    return lo;
}

// Position of block k, or -1.
inline int32_t find_block(id_set_body* b, int32_t k) {
    int32_t n = b->used;
    if (n == 0) return -1;
    const int32_t* keys = b->keys();
    // The last block is tried first, which answers ids in or above it without a search.
    if (keys[n - 1] == k) return n - 1;
    if (keys[n - 1] < k) return -1;
    int32_t pos = lower_bound(keys, n, k);
    return pos < n && keys[pos] == k ? pos : -1;
}

// `tag` tells the four iterator steps apart: 1 and 2 are ++ on a const and a mutable iterator, 3
// and 4 are -- on the same.
void log_stale_step(int tag) { log_message(log_category::general, 2, "resultset #%d", format_arg_int(tag)); }

}  // namespace

// Read access to either representation: a body, or the one id kept in the
// handle presented as a body of one block.
struct id_set_view {
    // Pointers into the viewed body or into this view; no reference is taken, so the set's body
    // must outlive the view. For an empty handle they stay null and `used` is 0.
    const id_block* blocks = nullptr;
    const int32_t* keys = nullptr;
    int32_t used = 0;
    int64_t count = 0;
    id_block one_block{};
    int32_t one_key = 0;

    explicit id_set_view(const id_set& s) {
        if (s.is_single()) {
            int id = s.single_id();
            one_key = id >> 8;
            // Id 1000, for example, becomes key 3 with bit 232 of the block, which is bit 40 of
            // word 3.
            one_block.words[(id & 255) >> 6] = uint64_t{1} << (id & 63);
            blocks = &one_block;
            keys = &one_key;
            used = 1;
            count = 1;
        } else if (s.rep_ != 0) {
            id_set_body* b = s.body();
            blocks = b->blocks();
            keys = b->keys();
            used = b->used;
            count = b->count;
        }
    }
    // A copy would keep pointing at the `one_block` and `one_key` of the view it was copied from.
    id_set_view(const id_set_view&) = delete;
};

id_set::id_set(int id) {
    // A negative id leaves the set empty, in line with insert().
    if (id >= 0) rep_ = single_rep(id);
}

id_set::id_set(const id_set& other) : rep_(other.rep_) {
    // Only bodies are counted; an empty or single-id handle is complete in `rep_` itself.
    if (rep_ != 0 && !is_single()) ++body()->refs;
}

id_set& id_set::operator=(const id_set& other) {
    // Equal `rep_` means both are empty, hold the same single id or share one body, so there is
    // nothing to change and the reference count is already right.
    if (this == &other || rep_ == other.rep_) return *this;
    release();
    rep_ = other.rep_;
    if (rep_ != 0 && !is_single()) ++body()->refs;
    return *this;
}

id_set& id_set::operator=(id_set&& other) noexcept {
    if (this == &other) return *this;
    // Works when both handles share a body too: this one gives up its reference and then takes
    // over the other's, so the body is not freed in between.
    release();
    rep_ = other.rep_;
    // The reference moves along with `rep_`; emptying the source keeps its destructor from
    // dropping it a second time.
    other.rep_ = 0;
    return *this;
}

void id_set::release() {
    if (rep_ != 0 && !is_single()) {
        id_set_body* b = body();
        if (--b->refs <= 0) free_body(b);
    }
    rep_ = 0;
}

// Makes the body private to this handle (turning a single id into a body)
// with room for `extra_blocks` more blocks.  Not for an empty set.
id_set_body* id_set::make_private(int32_t extra_blocks) {
    if (is_single()) {
        int id = single_id();
        // The block of the single id comes on top of the extra ones asked for.
        id_set_body* b = new_body(1 + extra_blocks);
        b->used = 1;
        b->count = 1;
        b->keys()[0] = id >> 8;
        id_block& blk = b->blocks()[0];
        blk = id_block{};
        blk.words[(id & 255) >> 6] = uint64_t{1} << (id & 63);
        rep_ = reinterpret_cast<uintptr_t>(b);
        return b;
    }
    id_set_body* b = body();
    // A private body with enough room is returned as it is. Otherwise the body is replaced, so
    // pointers to blocks or keys taken before the call must not be used after it.
    if (b->refs > 1 || b->used + extra_blocks > b->capacity) {
        int32_t want = b->used + extra_blocks;
        // Growth doubles, so appending blocks one by one stays linear.
        if (b->refs == 1 && want < b->capacity * 2) want = b->capacity * 2;
        id_set_body* fresh = copy_body(b, want);
        // A shared body lives on with its other handles; one that was merely full loses its last
        // reference here and is freed.
        if (--b->refs <= 0) free_body(b);
        rep_ = reinterpret_cast<uintptr_t>(fresh);
        b = fresh;
    }
    return b;
}

int64_t id_set::size() const {
    if (rep_ == 0) return 0;
    if (is_single()) return 1;
    return body()->count;
}

bool id_set::contains(int id) const {
    // A negative id has to stop here, before it is split into block and bit.
    if (id < 0 || rep_ == 0) return false;
    if (is_single()) return single_id() == id;
    id_set_body* b = body();
    int32_t pos = find_block(b, id >> 8);
    return pos >= 0 && test_bit(b->blocks()[pos], id & 255);
}

// A miss gives the stop mark -1, which equals end(). The block hint starts at 0, so the first step
// from a found id may have to search for its block.
id_set::iterator id_set::find(int id) { return iterator(this, contains(id) ? id : -1); }

id_set::const_iterator id_set::find(int id) const { return const_iterator(this, contains(id) ? id : -1); }

bool id_set::operator==(const id_set& other) const {
    if (rep_ == other.rep_) return true;
    // The views make a single id in the handle comparable with a body holding that same id, which
    // remains after erasing the others from a larger set.
    id_set_view a(*this), b(other);
    if (a.count != b.count || a.used != b.used) return false;
    // An empty handle has null pointers in its view, so memcmp is not reached for it. An emptied
    // body equals an empty handle here.
    if (a.used == 0) return true;
    // Comparing raw memory is enough because keys ascend and empty blocks are not kept: the same
    // ids give the same bytes.
    return memcmp(a.keys, b.keys, static_cast<size_t>(a.used) * sizeof(int32_t)) == 0 &&
           memcmp(a.blocks, b.blocks, static_cast<size_t>(a.used) * sizeof(id_block)) == 0;
}

str id_set::to_string() const {
    str out;
    // Seven characters per id is an estimate. The reservation is capped at 16777216, which also
    // keeps the 64-bit guess within an int.
    int64_t guess = size() * 7 + 2;
    out.reserve(static_cast<int>(guess < (1 << 24) ? guess : (1 << 24)));
    out.append('[');
    // An id has at most ten digits. They are produced lowest first and appended in reverse.
    char digits[12];
    bool first = true;
    for (const_iterator it = begin(); it != end_const(); ++it) {
        if (!first) out.append(',');
        first = false;
        unsigned v = static_cast<unsigned>(*it);
        int n = 0;
        // The body runs at least once, so id 0 is written as "0".
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) out.append(digits[--n]);
    }
    out.append(']');
    return out;
}

const char* id_set::check_invariants() const {
    if (rep_ == 0) return nullptr;
    if (is_single()) return single_id() < 0 ? "a single id below 0" : nullptr;
    id_set_body* b = body();
    if (b->refs < 1) return "a body without references";
    // Checked before the loop, so that the loop reads no further than the allocated blocks.
    if (b->used < 0 || b->used > b->capacity) return "more blocks in use than allocated";
    const int32_t* keys = b->keys();
    const id_block* blocks = b->blocks();
    int64_t count = 0;
    for (int32_t i = 0; i < b->used; ++i) {
        // The highest id, 2147483647, lies in block 8388607.
        if (keys[i] < 0 || keys[i] > (INT32_MAX >> 8)) return "a block number outside the ids";
        if (i > 0 && keys[i - 1] >= keys[i]) return "block numbers not strictly ascending";
        if (block_empty(blocks[i])) return "an empty block kept";
        for (uint64_t w : blocks[i].words) count += std::popcount(w);
    }
    return count == b->count ? nullptr : "the count differs from the ids held";
}

void id_set::insert(int id) {
    if (id < 0) return;
    // The first id goes into the handle; a body is made when a second, different one arrives.
    if (rep_ == 0) {
        rep_ = single_rep(id);
        return;
    }
    int32_t k = id >> 8;
    if (!is_single()) {
        // Ids inserted in ascending order land in the last block of an
        // unshared body: no search, no copy.
        id_set_body* own = body();
        int32_t used = own->used;
        if (own->refs == 1 && used > 0 && own->keys()[used - 1] == k) {
            uint64_t& word = own->blocks()[used - 1].words[(id & 255) >> 6];
            uint64_t bit = uint64_t{1} << (id & 63);
            if (!(word & bit)) {
                word |= bit;
                ++own->count;
            }
            return;
        }
    }
    // Asked before make_private(), so inserting an id already present neither copies a shared body
    // nor turns a single id into one. It also means that the bit is clear below and the count
    // grows by exactly one.
    if (contains(id)) return;
    // Room for one more block is asked for before it is known whether the id needs one. The
    // pointers below are read afterwards because the body may have been replaced.
    id_set_body* b = make_private(1);
    int32_t n = b->used;
    int32_t* keys = b->keys();
    id_block* blocks = b->blocks();
    int32_t pos;
    // Reached with the id's block already last when the body was shared or has just been made from
    // a single id.
    if (n > 0 && keys[n - 1] == k) {
        pos = n - 1;
    } else if (n == 0 || keys[n - 1] < k) {
        pos = n;
        keys[pos] = k;
        blocks[pos] = id_block{};
        b->used = n + 1;
    } else {
        // The last key is above k here, so the position found lies within the used keys.
        pos = lower_bound(keys, n, k);
        if (keys[pos] != k) {
            // Opens a gap in both arrays at the same index. With keys 1, 4, 9, inserting id 600
            // (block 2) gives position 1 and keys 1, 2, 4, 9. The ranges overlap, hence memmove.
            memmove(keys + pos + 1, keys + pos, static_cast<size_t>(n - pos) * sizeof(int32_t));
            memmove(blocks + pos + 1, blocks + pos, static_cast<size_t>(n - pos) * sizeof(id_block));
            keys[pos] = k;
            blocks[pos] = id_block{};
            b->used = n + 1;
        }
    }
    blocks[pos].words[(id & 255) >> 6] |= uint64_t{1} << (id & 63);
    ++b->count;
    check_after_change("id_set", check_invariants());
}

void id_set::erase(int id) {
    // Covers negative and absent ids, and keeps a shared body from being copied for nothing.
    if (!contains(id)) return;
    if (is_single()) {
        rep_ = 0;
        return;
    }
    id_set_body* b = make_private(0);
    // Looked up in the body make_private() returned. The id was found above and the copy holds the
    // same blocks, so the position is not -1.
    int32_t pos = find_block(b, id >> 8);
    id_block& blk = b->blocks()[pos];
    blk.words[(id & 255) >> 6] &= ~(uint64_t{1} << (id & 63));
    --b->count;
    // An empty block must go, as equality, lowest() and the iterator steps rely on each block
    // having a bit set. Removing the last one leaves a body with `used` 0, not an empty handle, so
    // readers of a body allow for that.
    if (block_empty(blk)) {
        int32_t tail = b->used - pos - 1;
        memmove(b->keys() + pos, b->keys() + pos + 1, static_cast<size_t>(tail) * sizeof(int32_t));
        memmove(b->blocks() + pos, b->blocks() + pos + 1, static_cast<size_t>(tail) * sizeof(id_block));
        --b->used;
    }
    check_after_change("id_set", check_invariants());
}

// Only the id under the iterator counts; at the end that is -1 and nothing happens.
void id_set::erase_at(const const_iterator& position) { erase(*position); }

void id_set::clear() {
    // Drops this handle's reference; other handles on the body keep their ids. A body already
    // emptied by erasing stays with the handle.
    if (size() > 0) release();
}

void id_set::insert_all(const id_set& other) {
    if (other.empty() || rep_ == other.rep_) return;
    // Filling an empty set shares the other's body instead of building a union.
    if (empty()) {
        *this = other;
        return;
    }
    *this = union_of(*this, other);
}

void id_set::erase_all(const id_set& other) {
    if (other.empty() || empty()) return;
    if (is_single()) {
        if (other.contains(single_id())) rep_ = 0;
        return;
    }
    // The view is taken before make_private(). If both sets share a body, this handle moves to a
    // copy and the old body, still referenced, stays readable through the view.
    id_set_view o(other);
    id_set_body* b = make_private(0);
    // One pass over both sorted block lists, compacting in place.
    int32_t* keys = b->keys();
    id_block* blocks = b->blocks();
    // `w` is the write position. It never passes i, so no block is overwritten before it has been
    // read.
    int32_t w = 0, j = 0;
    int64_t count = b->count;
    for (int32_t i = 0; i < b->used; ++i) {
        while (j < o.used && o.keys[j] < keys[i]) ++j;
        id_block blk = blocks[i];
        if (j < o.used && o.keys[j] == keys[i]) {
            for (int x = 0; x < 4; ++x) {
                // Only bits present in both blocks are counted off, so ids of `other` that this
                // set lacks do not lower the count.
                uint64_t gone = blk.words[x] & o.blocks[j].words[x];
                count -= std::popcount(gone);
                blk.words[x] &= ~gone;
            }
            // Skipping the write drops the block, and the next one kept takes its place.
            if (block_empty(blk)) continue;
        }
        keys[w] = keys[i];
        blocks[w] = blk;
        ++w;
    }
    b->used = w;
    b->count = count;
    check_after_change("id_set", check_invariants());
}

void id_set::insert_range(const_iterator from, const const_iterator& to) {
    // Walk a copy when the range is over this very handle, so inserting
    // cannot disturb the walk.
    if (from.set_ == this) {
        id_set copy(*this);
        // The stop is rebuilt on the copy because two iterators short of the end are equal only
        // when they walk the same handle.
        const_iterator stop(&copy, *to);
        for (const_iterator it(&copy, *from); it != stop; ++it) insert(*it);
        return;
    }
    // The loop ends only on equality, so `to` must be an end iterator or a position on the same
    // handle that walking up from `from` reaches.
    for (; from != to; ++from) insert(*from);
}

id_set id_set::union_of(const id_set& a, const id_set& b) {
    // The larger input (b on a tie) is the base; the result is that set with
    // every id of the other one added.
    const id_set& large = b.size() < a.size() ? a : b;
    const id_set& small = &large == &a ? b : a;
    // Sharing `large` also covers two empty inputs.
    if (small.empty() || large.rep_ == small.rep_) return large;
    id_set_view l(large), s(small);
    // Sized for the case that the inputs have no block in common.
    id_set_body* r = new_body(l.used + s.used);
    int32_t* keys = r->keys();
    id_block* blocks = r->blocks();
    int32_t i = 0, j = 0, n = 0;
    // Starts from the ids of the larger set; the merge adds just those the smaller one brings. For
    // {1,2,3} and {3,4} that is 3 + 1 = 4.
    int64_t count = l.count;
    while (i < l.used || j < s.used) {
        // The end tests come before the key comparisons, so neither list is read past its last
        // block.
        if (j == s.used || (i < l.used && l.keys[i] < s.keys[j])) {
            keys[n] = l.keys[i];
            blocks[n++] = l.blocks[i++];
        } else if (i == l.used || s.keys[j] < l.keys[i]) {
            keys[n] = s.keys[j];
            blocks[n++] = s.blocks[j];
            count += block_count(s.blocks[j++]);
        } else {
            id_block blk = l.blocks[i++];
            const id_block& add = s.blocks[j++];
            for (int x = 0; x < 4; ++x) {
                // Counts the bits the larger set lacks, and so must run before they are merged in
                // on the next line.
                count += std::popcount(add.words[x] & ~blk.words[x]);
                blk.words[x] |= add.words[x];
            }
            keys[n] = l.keys[i - 1];
            blocks[n++] = blk;
        }
    }
    r->used = n;
    r->count = count;
    id_set out;
    // `out` takes over the one reference new_body() set, so the count is not raised.
    out.rep_ = reinterpret_cast<uintptr_t>(r);
    check_after_change("id_set", out.check_invariants());
    return out;
}

namespace {

// Calls f(block number, AND of the two blocks, its population) for every
// block number present in both views, ascending.  A long second list is
// searched, a comparable one merged.
template <class F>
void common_blocks(const id_set_view& s, const id_set_view& l, F f) {
    int32_t j = 0;
    // With 3 blocks on the short side, searching starts at 26 blocks... on the long side 25
    // already exceeds 8 * 3 = 24.
    bool search = l.used > 8 * s.used;
    for (int32_t i = 0; i < s.used && j < l.used; ++i) {
        int32_t k = s.keys[i];
        if (search)
            j += lower_bound(l.keys + j, l.used - j, k);
        else
            while (j < l.used && l.keys[j] < k) ++j;
        if (j == l.used) break;
        // The long list's key is above k; j stays, since that key may match a later block of the
        // short list.
        if (l.keys[j] != k) continue;
        id_block blk;
        int c = 0;
        for (int x = 0; x < 4; ++x) {
            blk.words[x] = s.blocks[i].words[x] & l.blocks[j].words[x];
            c += std::popcount(blk.words[x]);
        }
        if (c != 0) f(k, blk, c);
    }
}

}  // namespace

id_set id_set::intersection(const id_set& a, const id_set& b) {
    // Walk the smaller input's blocks (a on a tie) and look each up in the
    // other; only blocks whose AND is not empty are kept.
    const id_set& small = b.size() < a.size() ? b : a;
    const id_set& large = &small == &a ? b : a;
    id_set out;
    if (small.empty()) return out;
    if (small.is_single()) {
        // A single id carries no reference count, so its `rep_` can be copied as it is.
        if (large.contains(small.single_id())) out.rep_ = small.rep_;
        return out;
    }
    id_set_view s(small), l(large);
    // The result cannot have more blocks than the smaller input uses.
    id_set_body* r = new_body(s.used);
    int32_t n = 0;
    int64_t count = 0;
    common_blocks(s, l, [&](int32_t k, const id_block& blk, int c) {
        r->keys()[n] = k;
        r->blocks()[n++] = blk;
        count += c;
    });
    // Nothing in common: the body was never attached to a handle, so it is freed here by hand and
    // `out` stays an empty handle.
    if (count == 0) {
        free_body(r);
        return out;
    }
    r->used = n;
    r->count = count;
    out.rep_ = reinterpret_cast<uintptr_t>(r);
    check_after_change("id_set", out.check_invariants());
    return out;
}

int64_t id_set::intersection_size(const id_set& a, const id_set& b) {
    const id_set& small = b.size() < a.size() ? b : a;
    const id_set& large = &small == &a ? b : a;
    if (small.empty()) return 0;
    // A single id needs just one lookup, without views or a walk over blocks.
    if (small.is_single()) return large.contains(small.single_id()) ? 1 : 0;
    id_set_view s(small), l(large);
    int64_t count = 0;
    common_blocks(s, l, [&](int32_t, const id_block&, int c) { count += c; });
    return count;
}

int id_set::lowest() const {
    if (rep_ == 0) return -1;
    if (is_single()) return single_id();
    id_set_body* b = body();
    // A body emptied by erasing has no first block to read.
    if (b->used == 0) return -1;
    // Block number times 256 plus the bit: key 1 with lowest bit 44 gives id 300. The block is not
    // empty, so the -1 of lowest_from() does not occur.
    return (b->keys()[0] << 8) + lowest_from(b->blocks()[0], 0);
}

int id_set::highest() const {
    if (rep_ == 0) return -1;
    if (is_single()) return single_id();
    id_set_body* b = body();
    if (b->used == 0) return -1;
    int32_t last = b->used - 1;
    return (b->keys()[last] << 8) + highest_from(b->blocks()[last], 255);
}

int32_t id_set::step_block(int32_t k, int32_t hint, int tag) const {
    if (rep_ != 0) {
        id_set_body* b = body();
        // The hint is believed only if its key still matches, because inserting or erasing a block
        // shifts the positions behind it.
        if (hint >= 0 && hint < b->used && b->keys()[hint] == k) return hint;
        int32_t pos = find_block(b, k);
        if (pos >= 0) return pos;
    }
    log_stale_step(tag);
    return -1;
}

int id_set::step_up(int current, int32_t& hint, int tag) const {
    // The stop mark steps to itself, so ++ on an end iterator stays at the end.
    if (current < 0) return current;
    int32_t k = current >> 8;
    int bit = current & 255;
    if (is_single()) {
        int id = single_id();
        // The set has shrunk to, or become, a single id in another block than the iterator's: the
        // step is stale and the position stays.
        if ((id >> 8) != k) {
            log_stale_step(tag);
            return current;
        }
        return id > current ? id : -1;
    }
    int32_t pos = step_block(k, hint, tag);
    if (pos < 0) return current;
    id_set_body* b = body();
    // At bit 255 the block is used up, and searching from 256 would read a fifth word.
    if (bit < 255) {
        int next = lowest_from(b->blocks()[pos], bit + 1);
        if (next >= 0) {
            hint = pos;
            return (k << 8) + next;
        }
    }
    // The current block has nothing higher, so the walk goes on at the first id of the next one,
    // or ends at -1 after the last.
    if (++pos >= b->used) return -1;
    hint = pos;
    return (b->keys()[pos] << 8) + lowest_from(b->blocks()[pos], 0);
}

int id_set::step_down(int current, int32_t& hint, int tag) const {
    // Stepping down from the stop mark lands on the highest id, so -- works on end(). It does the
    // same on rend(), so a downward walk has to stop once it gets there.
    if (current < 0) {
        hint = rep_ != 0 && !is_single() ? body()->used - 1 : 0;
        return highest();
    }
    int32_t k = current >> 8;
    int bit = current & 255;
    if (is_single()) {
        int id = single_id();
        if ((id >> 8) != k) {
            log_stale_step(tag);
            return current;
        }
        return id < current ? id : -1;
    }
    int32_t pos = step_block(k, hint, tag);
    if (pos < 0) return current;
    id_set_body* b = body();
    // At bit 0 nothing lower is left in the block, and a search from -1 would start before its
    // first word.
    if (bit > 0) {
        int next = highest_from(b->blocks()[pos], bit - 1);
        if (next >= 0) {
            hint = pos;
            return (k << 8) + next;
        }
    }
    if (--pos < 0) return -1;
    hint = pos;
    return (b->keys()[pos] << 8) + highest_from(b->blocks()[pos], 255);
}

id_set::const_iterator id_set::begin() const { return const_iterator(this, lowest()); }
id_set::iterator id_set::begin_mutable() { return iterator(this, lowest()); }
id_set::const_iterator id_set::end() const { return const_iterator(this, -1); }
id_set::const_iterator id_set::end_const() const { return const_iterator(this, -1); }
id_set::iterator id_set::end() { return iterator(this, -1); }

id_set::const_iterator id_set::rbegin() const {
    const_iterator it(this, highest());
    // The hint defaults to 0, the place of the lowest block. Pointing it at the last block lets
    // the first -- find its block without a search. The walk goes down with --, not with ++.
    if (rep_ != 0 && !is_single()) it.hint_ = body()->used - 1;
    return it;
}

id_set::iterator id_set::rbegin_mutable() {
    iterator it(this, highest());
    if (rep_ != 0 && !is_single()) it.hint_ = body()->used - 1;
    return it;
}

id_set::const_iterator id_set::rend() const { return const_iterator(this, -1); }
id_set::iterator id_set::rend_mutable() { return iterator(this, -1); }
