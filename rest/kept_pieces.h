// List answers kept piece by piece: one piece per row of the list (an
// account), each kept until a row it was made of changes, and the answer
// joined from the pieces, deflated chunk by chunk.
//
// A list of 1 000 accounts is 100-260 KB, and making it reads a dozen
// cells of each account; after an administrator changes one account the
// list is asked for again.  A kept piece is the JSON text of one member of
// a list, with what it was made of:
//  - the rows of the tables that its store follows row by row (an
//    account's "users" and "extensions" rows, its registrations, its
//    pictures), each with its row stamp (db_table::row_stamp), or for the
//    rows that hold a value in an indexed column, their set and the newest
//    of their stamps (rows added, removed or changed all show); a row that
//    changed only in columns that none of the store's pieces read (the
//    store notes the columns its makers look up, db/row_reads.h) keeps
//    the piece: a picture uploaded again keeps every piece, a changed
//    first name makes its account's piece again;
//  - everything else that its maker read (other tables, settings), in the
//    store's read record (db/read_record.h), shared by all its pieces: when
//    one of those changes, every piece of the store is made again.
// A piece whose maker read what no table holds (the clock) is marked and
// made on every request.  So an answer joined from current pieces is byte
// for byte what its makers give; a maker must declare every row it reads
// in a followed table (`row_reads`, db/row_reads.h), which the tests of
// each list check against a list made afresh after each kind of change.
//
// Deflated answers (`pieced_answer`): the pieces are joined into chunks of
// about 8 members (a chunk ends after a member whose id hashes to the
// mark, so that a member added or removed moves no other chunk's ends),
// each chunk deflated by the quick parse (core/deflate/quick_deflate.h),
// its matches reaching into the last kilobyte of the pieces before it, and
// kept with its Adler-32 and those pieces' serials; a changed piece costs
// its chunk's compression (and the next chunk's, when the piece lies in
// that one's window), and the stream is the chunks joined.  The plain
// answer is joined only when a request takes it.
//
// Which pieces a change may touch is found from the followed tables'
// journals (db_table::changes_since): the rows changed since the last
// request, in columns the pieces read or as a whole, mark the pieces that
// read them (or the sets of rows they join or leave), and only those are
// checked; the others hold as they are.  When a journal cannot tell (more
// changes since than it holds), every piece is checked.  A list that can
// make one piece apart from the walk of its members (`remake` of
// `answer_kept_pieces`) is not walked while nothing the walk read changed:
// the last answer's members are taken with their touched pieces made
// again, and its plain body keeps the other pieces' bytes (spliced).
//
// Scale: a check costs two row-stamp reads per piece; a store holds one
// piece per member; at most `kept_piece_lists` lists (a lookup walks
// them), whose pieces and answers count towards the one budget of
// everything REST keeps (rest/kept_cache.h).  Control half only, under
// ctrl_run_mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"
#include "db/read_record.h"
#include "db/row_reads.h"

class db_table;
struct http_request;
enum class table_id : uint8_t;

struct kept_piece {
    int32_t member = 0;
    uint32_t place = 0;   // in its store
    uint64_t serial = 0;  // new at every making
    // A row it read changed since it was last found current (told by the
    // tables' journals): checked at its next request.
    bool touched = false;
    str text;
    row_reads reads;
};

// The pieces of one list (of one domain, say).
class piece_store {
public:
    explicit piece_store(std::span<const table_id> followed);
    piece_store(const piece_store&) = delete;
    piece_store& operator=(const piece_store&) = delete;

    // Opens a request: the kept pieces are forgotten when something of the
    // store's record changed, or the shape of a followed table; from here
    // until `end` every table and setting read enters the record.
    void begin();
    // Closes the request: what it read outside the followed tables joins
    // the record (a table that changed during the request forgets
    // everything).
    void end();
    // The followed table number `table`, found at `begin`.
    const db_table& table(int table) const { return *tables_[static_cast<size_t>(table)]; }

    // The kept piece of `member` when every row it was made of is
    // unchanged (db/row_reads.h), else made anew by
    // `make(row_reads&, str& text)`.  Valid
    // (its text may be made anew in place) until the store forgets.
    // A piece that no change of a row it read touched since it was last
    // found current holds without a look at its rows.
    template <class F>
    const kept_piece& piece(int32_t member, F&& make) {
        kept_piece& p = find(member);
        if (journals_behind()) take_journals();  // a table changed during the request
        if (p.serial == 0 || (needs_look(p) && !current(p))) {
            start_making(p);
            // What the maker reads is the piece's, not the list's frame.
            columns_.note_also(nullptr);
            make(p.reads, p.text);
            columns_.note_also(&frame_columns_);
            bytes_ += p.text.length();
            // A piece made of the rows it was made of before is in the
            // index of readers already.
            if (!p.reads.same_reads(made_before_)) note_readers(p);
        }
        p.touched = false;
        return p;
    }

    // True when the piece is to be looked at before it is used: new, or
    // touched by a change, or following the clock.
    bool needs_look(const kept_piece& p) const {
        return p.serial == 0 || p.touched || !p.reads.kept() || now_ >= p.reads.valid_until();
    }
    // The newest change of what the request read outside the pieces' making
    // (the list's frame: which members, in which order) in the followed
    // tables, rows made or removed in any of them included.
    uint64_t frame_stamp() const;

    // What the pieces' validity stands on at `begin`: the generation (new
    // at every forgetting) and the change stamps of the followed tables.
    uint64_t generation() const { return generation_; }
    const std::vector<uint64_t>& stamps() const { return stamps_; }
    // The newest change, by followed table, of what the pieces read.
    const std::vector<uint64_t>& read_stamps() const { return read_stamps_; }
    uint64_t now() const { return now_; }

    // What the pieces' texts take.
    int64_t bytes() const { return bytes_; }

private:
    // The member's piece (a new, empty one on first use): the one after the
    // last found when it is the member's, as it is when a request walks the
    // members in the order of the one before.
    kept_piece& find(int32_t member);
    bool current(kept_piece& p);
    void start_making(kept_piece& p);
    void forget();
    // The pieces that read what changed in the followed tables since the
    // journals were last read are marked touched (every piece when a
    // journal cannot tell).
    void take_journals();
    bool journals_behind() const;
    void note_readers(const kept_piece& p);
    void touch_all();

    std::vector<table_id> followed_;
    std::vector<db_table*> tables_;
    std::vector<uint64_t> shapes_;
    std::vector<uint64_t> stamps_;
    // The columns of the followed tables that the makers read, and the
    // newest change of them in each table, taken again when a table
    // changed during the request (at its stamp in `read_at_`).
    column_reads columns_;
    column_reads frame_columns_;  // those read outside the making of a piece
    std::vector<uint64_t> read_stamps_;
    std::vector<uint64_t> read_at_;
    void take_read_stamps();
    std::optional<noting_columns> noting_;
    uint64_t now_ = 0;  // the clock at `begin`
    uint64_t generation_ = 0;
    read_record made_of_;
    read_record request_;
    std::optional<reading_into> reading_;
    // The pieces in blocks, in the order they were first asked for; never
    // moved (answers point at them).
    static constexpr size_t piece_block = 256;
    kept_piece& at(size_t i) { return blocks_[i / piece_block][i % piece_block]; }
    std::vector<std::unique_ptr<kept_piece[]>> blocks_;
    size_t piece_count_ = 0;
    std::unordered_map<int32_t, uint32_t> index_;
    size_t cursor_ = 0;
    // The pieces that read each row of a followed table (by table and
    // row id), and each set of rows (by a digest of table, indexed column
    // and value: two sets of one digest touch each other's pieces), kept
    // while the pieces keep their places (a piece made again adds what it
    // reads; an entry left from an earlier making costs a check); the
    // columns of the sets, by table; the followed tables' change stamps as
    // their journals were last read.
    std::unordered_map<uint64_t, std::vector<uint32_t>> row_readers_;
    std::unordered_map<uint64_t, std::vector<uint32_t>> set_readers_;
    std::vector<std::pair<int32_t, int32_t>> set_columns_;
    std::vector<uint64_t> journal_read_;
    // What the piece being made read when it was made before.
    row_reads made_before_;
    // The pieces asked for by the last request, and by this one so far.
    size_t asked_ = 0, asking_ = 0;
    int64_t bytes_ = 0;
};

// One member of an answer: its id and its piece.
struct answer_member {
    int32_t id;
    const kept_piece* piece;
};

// The last answer of a list (or of one page of it) joined from pieces,
// plain and deflated, with the deflated chunks it was made of.  Each form
// is made when a request first takes it: a client that takes deflate gets
// the deflated chunks joined, and the plain answer is not joined for it.
class pieced_answer {
public:
    // True when the last answer still holds: the store kept its pieces
    // and no followed table changed since it was made, or changed only in
    // columns that nothing of the list reads (its members and pieces,
    // which come from those tables and the store's record, are what they
    // were); `resend` then answers it again.
    bool holds(const piece_store& store) const;
    void resend(http_request& c, const char* content_type);
    // True when the last answer's members are still the list's: it was
    // joined from them, the store kept its pieces, and nothing the list's
    // frame read changed since (piece_store::frame_stamp); `send_again`
    // then answers with them, each piece that a change may have touched
    // (piece_store::needs_look) given by `remake(piece_store&, member)`
    // (which calls `piece`).
    bool same_members(const piece_store& store) const;
    template <class R>
    void send_again(http_request& c, const char* content_type, piece_store& store, R&& remake) {
        for (answer_member& m : members_)
            if (store.needs_look(*m.piece)) m.piece = &remake(store, m.id);
        send(c, content_type, str(head_), members_, separator_, str(tail_), store);
    }
    // Answers 200 "Ok" with `head`, the members' pieces joined by
    // `separator`, then `tail`; made again only when a piece, the head or
    // the tail differs from the last answer's.
    void send(http_request& c, const char* content_type, const str& head, std::span<const answer_member> members,
              const char* separator, const str& tail, const piece_store& store);
    // Answers 200 "Ok" with `body`, made by the caller from the members'
    // pieces (a count of them), kept as the last answer (a body equal to
    // the last one's keeps its bytes).
    void send_made(http_request& c, const char* content_type, const str& body, std::span<const answer_member> members,
                   const piece_store& store);
    int64_t bytes() const;

private:
    // A run of members deflated alone, its matches reaching into the
    // pieces before it (`before`, at most quick_window_before bytes of
    // text), so that it holds while they and its own pieces do.
    struct chunk {
        std::vector<uint64_t> serials;
        std::vector<uint64_t> before;
        bool opens = false;  // holds the first member: no separator before it
        str deflated;
        uint32_t check = 1;
        int64_t length = 0;
    };
    const str& body();
    // The joined body made the members' by copying in the pieces made
    // again since it was joined (the same members in the same order);
    // false, and nothing changed, when that cannot be.
    bool splice(std::span<const answer_member> members, std::span<const size_t> changed);
    // What the answer was made of: its members and what their pieces'
    // validity stands on (`start_members`, then `note_member` for each),
    // and the store's stamps.
    void note_made(std::span<const answer_member> members, const piece_store& store);
    void start_members(std::span<const answer_member> members);
    void note_member(const kept_piece& piece);
    void note_stamps(const piece_store& store);
    void deflate();
    // True when `c` is the chunk of members [at, end) now: the same pieces,
    // after the same pieces in its window.
    bool still_holds(const chunk& c, size_t at, size_t end) const;
    // The serials of the pieces whose text lies in the window before member
    // `at`, nearest first, and that text.
    void window_before(size_t at, std::vector<uint64_t>& serials, str* text) const;

    str head_, tail_;
    std::vector<uint64_t> serials_;
    str body_, deflated_;
    std::vector<int64_t> offsets_;  // of each member's piece in the joined body
    int64_t length_ = 0;  // of the plain body
    std::vector<chunk> chunks_;
    // True while the members are those the chunks were made of, in their
    // order, with the places of the pieces made again since (ascending).
    bool chunk_changes_told_ = false;
    std::vector<size_t> chunk_changes_;
    bool made_ = false;
    bool joined_ = false;  // the body is the join of `members_` (else made by the caller)
    // The store's generation and followed stamps when it was made; the
    // members and pieces it is made of, for the forms made later.
    uint64_t generation_ = 0;
    std::vector<uint64_t> stamps_;
    uint64_t read_through_ = 0;  // a stamp drawn when it was made: newer than every change it shows
    std::vector<answer_member> members_;
    const char* separator_ = "";
    bool each_time_ = false;  // a piece of it is made on every request
    uint64_t until_ = 0;      // the soonest end of its pieces' validity
};

// The kept lists: a store and its last answers for each list kind, key
// (a domain) and word, the answers by what they show (a page's number and
// size; empty for a whole list).  At most `kept_piece_lists` lists; what
// they take (pieces and answers) counts towards the one budget of
// rest/kept_cache.h, which drops the least recently used.
enum class piece_list_kind : uint8_t { domain_users, system_users, domain_list, domain_extensions, domain_counts };

constexpr int kept_piece_lists = 64;
constexpr int kept_answers_per_list = 8;

class piece_list {
public:
    piece_list(piece_list_kind kind, int32_t key, const str& word, std::span<const table_id> followed)
        : store(followed), kind_(kind), key_(key), word_(word) {}
    bool is(piece_list_kind kind, int32_t key, const str& word) const {
        return kind_ == kind && key_ == key && word_ == word;
    }
    piece_store store;
    // The answer kept for `variant`, made empty on first use (at most
    // `kept_answers_per_list`, the least recently used going).
    pieced_answer& answer(const str& variant);
    int64_t bytes() const;

private:
    piece_list_kind kind_;
    int32_t key_;
    str word_;
    std::vector<std::pair<str, std::unique_ptr<pieced_answer>>> answers_;  // most recent first
};

// The list of (kind, key, variant word), made on first use with the
// followed tables; `piece_list_answered` is called when its answer has
// gone: it counts what the list takes now and trims what REST keeps, the
// list excepted.
piece_list& kept_piece_list(piece_list_kind kind, int32_t key, const str& word, std::span<const table_id> followed);
void piece_list_answered(const piece_list& list);

// The frame of a kept list's request: the list of (kind, key, word) opens
// a request; its answer for `variant` is sent again when it still holds,
// else `make(piece_store&, pieced_answer&)` makes and sends it (or answers
// otherwise); then the request closes and what REST keeps is trimmed.
// A list whose pieces can be made one by one, apart from the walk of its
// members, hands `remake(piece_store&, member)` too: while the members are
// what they were (pieced_answer::same_members), only the pieces a change
// may have touched are made again, without the walk.
template <class F, class R = std::nullptr_t>
void answer_kept_pieces(http_request& c, piece_list_kind kind, int32_t key, const str& word,
                        std::span<const table_id> followed, const str& variant, const char* content_type, F&& make,
                        R&& remake = nullptr) {
    piece_list& list = kept_piece_list(kind, key, word, followed);
    list.store.begin();
    pieced_answer& answer = list.answer(variant);
    if (answer.holds(list.store))
        answer.resend(c, content_type);
    else if constexpr (!std::is_same_v<std::decay_t<R>, std::nullptr_t>) {
        if (answer.same_members(list.store))
            answer.send_again(c, content_type, list.store, remake);
        else
            make(list.store, answer);
    } else {
        make(list.store, answer);
    }
    list.store.end();
    piece_list_answered(list);
}

// For tests: the pieces made since the start over all lists, and
// forgetting every list.
int64_t pieces_made();
void forget_piece_lists();
