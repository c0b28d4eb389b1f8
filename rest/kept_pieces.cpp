#include "rest/kept_pieces.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/clock.h"
#include "core/deflate/adler32.h"
#include "core/deflate/fixed_block.h"
#include "core/deflate/quick_deflate.h"
#include "core/invariants.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "db/schema.h"
#include "rest/kept_cache.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {

uint64_t next_serial() {
    static uint64_t serial = 0;
    return ++serial;
}

// The pieces made since the start, over every list (for tests).
int64_t made_pieces = 0;

bool followed(std::span<const table_id> tables, table_id id) {
    return std::find(tables.begin(), tables.end(), id) != tables.end();
}

// A chunk of a deflated answer ends after a member whose id hashes to the
// mark (one in 8), or after 16 members: a changed piece costs the
// compression of a chunk of about 1.6 KB (its matches reaching into the
// kilobyte before it, so the stream is about as short as with longer
// chunks).
constexpr int chunk_bits = 3;
constexpr uint32_t chunk_mark = (1u << chunk_bits) - 1;
constexpr size_t chunk_members = size_t{2} << chunk_bits;

bool ends_chunk(int32_t member) {
    return (static_cast<uint32_t>(member) * 2654435761u >> (32 - chunk_bits)) == chunk_mark;
}

}  // namespace

// ---- the store ----

piece_store::piece_store(std::span<const table_id> followed) : followed_(followed.begin(), followed.end()) {}

void piece_store::begin() {
    ctrl_run_mutex.must_own("piece_store::begin", 1);
    tables_.clear();
    std::vector<uint64_t> shapes;
    for (table_id id : followed_) {
        db_table& t = memory_table(id);
        tables_.push_back(&t);
        shapes.push_back(t.shape_stamp());
    }
    if (shapes != shapes_ || (!made_of_.empty() && !still_current(made_of_))) forget();
    shapes_ = std::move(shapes);
    stamps_.clear();
    for (const db_table* t : tables_) stamps_.push_back(t->change_stamp());
    columns_.follow(tables_);
    frame_columns_.follow(tables_);
    columns_.note_also(&frame_columns_);
    take_journals();
    take_read_stamps();
    now_ = clock_ns();
    asking_ = 0;
    reading_.emplace(request_);
    noting_.emplace(columns_);
    cursor_ = 0;
}

void piece_store::take_read_stamps() {
    read_stamps_.clear();
    read_at_.clear();
    for (size_t t = 0; t < tables_.size(); ++t) {
        read_stamps_.push_back(columns_.stamp(static_cast<int>(t)));
        read_at_.push_back(tables_[t]->change_stamp());
    }
}

namespace {
uint64_t row_key(int32_t table, int32_t id) {
    return static_cast<uint64_t>(static_cast<uint32_t>(table)) << 32 | static_cast<uint32_t>(id);
}

uint64_t mixed(uint64_t digest, uint64_t value) { return (digest ^ value) * 0x100000001b3u; }

uint64_t set_key(int32_t table, int32_t column, const str& value) {
    uint64_t digest = mixed(mixed(0xcbf29ce484222325u, static_cast<uint32_t>(table)), static_cast<uint32_t>(column));
    for (char byte : value.view()) digest = mixed(digest, static_cast<unsigned char>(byte));
    return digest;
}

void add_reader(std::vector<uint32_t>& readers, uint32_t place) {
    if (std::find(readers.begin(), readers.end(), place) == readers.end()) readers.push_back(place);
}
}  // namespace

void piece_store::take_journals() {
    if (journal_read_.size() != tables_.size()) journal_read_.assign(tables_.size(), 0);
    for (size_t t = 0; t < tables_.size(); ++t) {
        db_table& table = *tables_[t];
        table.keep_journal();
        const uint64_t stamp = table.change_stamp();
        if (stamp == journal_read_[t]) continue;
        const int32_t followed = static_cast<int32_t>(t);
        auto touch = [&](const std::vector<uint32_t>& readers) {
            for (uint32_t place : readers) at(place).touched = true;
        };
        const bool told = piece_count_ == 0 || table.changes_since(journal_read_[t], [&](int32_t id, int32_t column) {
            if (column >= 0 && !columns_.noted(followed, column)) return;
            if (auto found = row_readers_.find(row_key(followed, id)); found != row_readers_.end())
                touch(found->second);
            // A row that joins a set of rows.
            for (const auto& [set_table, set_column] : set_columns_) {
                if (set_table != followed || (column >= 0 && column != set_column)) continue;
                auto found = set_readers_.find(set_key(followed, set_column, table.cell_at(id, set_column)));
                if (found != set_readers_.end()) touch(found->second);
            }
        });
        if (!told) touch_all();
        journal_read_[t] = stamp;
    }
}

bool piece_store::journals_behind() const {
    for (size_t t = 0; t < tables_.size(); ++t)
        if (tables_[t]->change_stamp() != journal_read_[t]) return true;
    return false;
}

void piece_store::touch_all() {
    for (size_t i = 0; i < piece_count_; ++i) at(i).touched = true;
}

void piece_store::note_readers(const kept_piece& p) {
    p.reads.each_read([&](int32_t table, int32_t id) { add_reader(row_readers_[row_key(table, id)], p.place); },
                      [&](int32_t table, int32_t column, const str& value) {
                          const std::pair<int32_t, int32_t> set_column{table, column};
                          if (std::find(set_columns_.begin(), set_columns_.end(), set_column) == set_columns_.end())
                              set_columns_.push_back(set_column);
                          add_reader(set_readers_[set_key(table, column, value)], p.place);
                      });
}

bool piece_store::current(kept_piece& p) {
    for (size_t t = 0; t < tables_.size(); ++t)
        if (tables_[t]->change_stamp() != read_at_[t]) {
            take_read_stamps();
            break;
        }
    return p.reads.current(tables_, read_stamps_, now_);
}

uint64_t piece_store::frame_stamp() const {
    uint64_t newest = 0;
    for (size_t t = 0; t < tables_.size(); ++t) newest = std::max(newest, frame_columns_.stamp(static_cast<int>(t)));
    return newest;
}

void piece_store::end() {
    noting_.reset();
    columns_.note_also(nullptr);
    reading_.reset();
    asked_ = asking_;
    // What the request read outside the followed tables: what a kept piece
    // may have read too.  A table or setting that the record holds with
    // another stamp or value changed while the request ran (it wrote it):
    // nothing kept can be trusted then.
    bool changed = false;
    for (const auto& read : request_.tables) {
        if (followed(followed_, read.first)) continue;
        auto known = std::find_if(made_of_.tables.begin(), made_of_.tables.end(),
                                  [&](const auto& entry) { return entry.first == read.first; });
        if (known == made_of_.tables.end())
            made_of_.tables.push_back(read);
        else
            changed = changed || known->second != read.second;
    }
    for (const auto& read : request_.settings) {
        auto known = std::find_if(made_of_.settings.begin(), made_of_.settings.end(),
                                  [&](const auto& entry) { return entry.first == read.first; });
        if (known == made_of_.settings.end())
            made_of_.settings.push_back(read);
        else
            changed = changed || !(known->second == read.second);
    }
    request_.clear();
    if (changed) forget();
}

void piece_store::forget() {
    ++generation_;
    // Every piece is made again in its own room (a change that every piece
    // reads makes the same members' pieces again), unless the store holds
    // far more pieces than its last request asked for.
    if (piece_count_ > 2 * asked_ + piece_block) {
        blocks_.clear();
        piece_count_ = 0;
        index_.clear();
        row_readers_.clear();
        set_readers_.clear();
        set_columns_.clear();
        bytes_ = 0;
    } else {
        for (size_t i = 0; i < piece_count_; ++i) at(i).serial = 0;
    }
    cursor_ = 0;
    made_of_.clear();
    columns_.clear();
    frame_columns_.clear();
}

kept_piece& piece_store::find(int32_t member) {
    ++asking_;
    if (cursor_ < piece_count_ && at(cursor_).member == member) return at(cursor_++);
    auto [it, added] = index_.try_emplace(member, static_cast<uint32_t>(piece_count_));
    if (added) {
        if (piece_count_ % piece_block == 0) blocks_.push_back(std::make_unique<kept_piece[]>(piece_block));
        kept_piece& p = at(piece_count_);
        p.member = member;
        p.place = static_cast<uint32_t>(piece_count_++);
    }
    cursor_ = it->second + 1;
    return at(it->second);
}

void piece_store::start_making(kept_piece& p) {
    const int last = p.text.length();
    bytes_ -= last;
    p.text.clear();
    // A piece made again is about as long as it was: one buffer, not a
    // growth step per doubling.
    if (last > 0) p.text.reserve(last + last / 8 + 16);
    p.serial = next_serial();
    std::swap(p.reads, made_before_);
    p.reads.start(tables_);
    ++made_pieces;
}

// ---- the joined answer ----

namespace {
// The bytes that member `i` takes in the joined list: its piece, after the
// separator unless it opens the list.
int64_t joined_length_of(std::span<const answer_member> members, size_t i, std::string_view separator) {
    return members[i].piece->text.length() + (i > 0 ? static_cast<int64_t>(separator.size()) : 0);
}

// Appends the members [from, to) as the joined list holds them, `length`
// bytes in all (their joined_length_of summed, which every caller knows):
// the room for all of them made once, each piece copied once into it (a
// list of 1 000 members is joined after every change of one).
void append_joined(std::span<const answer_member> members, size_t from, size_t to, std::string_view separator,
                   int64_t length, str& out) {
    if (length <= 0) return;
    const int start = out.length();
    out.writable(static_cast<int>(length));
    char* at = out.c_str_writable() + start;
    auto put = [&](std::string_view text) {
        memcpy(at, text.data(), text.size());
        at += text.size();
    };
    for (size_t i = from; i < to; ++i) {
        if (i > 0) put(separator);
        put(members[i].piece->text.view());
    }
    if constexpr (invariant_checks)
        if (at != out.c_str_writable() + start + length)
            invariant_failed("joined list", "the length is not the join's");
}
}  // namespace

const str& pieced_answer::body() {
    if (!joined_ || !body_.empty() || length_ == 0) return body_;
    // One buffer of the known length.
    str body;
    body.reserve(static_cast<int>(length_));
    body += head_;
    append_joined(members_, 0, members_.size(), separator_, length_ - head_.length() - tail_.length(), body);
    body += tail_;
    body_ = std::move(body);
    offsets_.resize(members_.size());
    const int64_t separator = static_cast<int64_t>(strlen(separator_));
    int64_t at = head_.length();
    for (size_t i = 0; i < members_.size(); ++i) {
        if (i > 0) at += separator;
        offsets_[i] = at;
        at += members_[i].piece->text.length();
    }
    return body_;
}

bool pieced_answer::splice(std::span<const answer_member> members, std::span<const size_t> changed) {
    // More than one in eight changed: joined afresh.
    if (body_.empty() || offsets_.size() != members.size() || changed.size() > members.size() / 8) return false;
    const int64_t separator = static_cast<int64_t>(strlen(separator_));
    auto old_length = [&](size_t i) {
        return (i + 1 < offsets_.size() ? offsets_[i + 1] - separator : body_.length() - tail_.length()) - offsets_[i];
    };
    bool same_lengths = true;
    for (size_t i : changed) same_lengths = same_lengths && members[i].piece->text.length() == old_length(i);
    if (same_lengths) {
        // In place (a copy first only while an answer still sends the body).
        char* at = body_.c_str_writable();
        for (size_t i : changed) {
            const str& text = members[i].piece->text;
            memcpy(at + offsets_[i], text.view().data(), static_cast<size_t>(text.length()));
        }
        return true;
    }
    // The unchanged runs copied whole between the changed pieces.
    str out;
    out.reserve(static_cast<int>(length_));
    const std::string_view old = body_.view();
    int64_t from = 0, shift = 0;
    size_t next = 0;
    for (size_t i : changed) {
        const int64_t start = offsets_[i], length = old_length(i);
        const str& text = members[i].piece->text;
        out.append(old.data() + from, static_cast<int>(start - from));
        out += text;
        from = start + length;
        for (; next <= i; ++next) offsets_[next] += shift;
        shift += text.length() - length;
    }
    for (; next < offsets_.size(); ++next) offsets_[next] += shift;
    out.append(old.data() + from, static_cast<int>(static_cast<int64_t>(old.size()) - from));
    body_ = std::move(out);
    return true;
}

void pieced_answer::window_before(size_t at, std::vector<uint64_t>& serials, str* text) const {
    serials.clear();
    int64_t length = 0;
    size_t first = at;
    while (first > 0 && length < quick_window_before) {
        --first;
        length += joined_length_of(members_, first, separator_);
        serials.push_back(members_[first].piece->serial);
    }
    if (!text) return;
    text->clear();
    append_joined(members_, first, at, separator_, length, *text);
}

bool pieced_answer::still_holds(const chunk& c, size_t at, size_t end) const {
    if (c.opens != (at == 0) || c.serials.size() != end - at) return false;
    for (size_t i = at; i < end; ++i)
        if (members_[i].piece->serial != c.serials[i - at]) return false;
    // The same pieces, nearest first, in the window before it.
    int64_t length = 0;
    size_t first = at, k = 0;
    while (first > 0 && length < quick_window_before) {
        --first;
        length += joined_length_of(members_, first, separator_);
        if (k >= c.before.size() || c.before[k++] != members_[first].piece->serial) return false;
    }
    return k == c.before.size();
}

void pieced_answer::deflate() {
    // The chunks of the last deflated answer are looked for in their order
    // (a list whose members stayed in place finds each at the next), and
    // by the serial of their first piece when that fails.
    std::unordered_map<uint64_t, size_t> old;
    size_t next_old = 0;
    auto old_chunk = [&](size_t at, size_t end) -> chunk* {
        if (chunk_changes_told_ && next_old < chunks_.size() && chunks_[next_old].serials.size() == end - at) {
            // The members the chunks were made of, in their order: the
            // chunk holds unless a piece of it or of its window was made
            // again (a piece before its window that changed leaves the
            // window's pieces, so its reach, as they were).
            chunk& c = chunks_[next_old++];
            const size_t from = at - std::min(at, c.before.size());
            auto hit = std::lower_bound(chunk_changes_.begin(), chunk_changes_.end(), from);
            return hit == chunk_changes_.end() || *hit >= end ? &c : nullptr;
        }
        const uint64_t first = members_[at].piece->serial;
        if (next_old < chunks_.size() && chunks_[next_old].serials.front() == first) {
            chunk& c = chunks_[next_old++];
            return still_holds(c, at, end) ? &c : nullptr;
        }
        if (old.empty())
            for (size_t i = 0; i < chunks_.size(); ++i) old.emplace(chunks_[i].serials.front(), i);
        auto found = old.find(first);
        if (found == old.end()) return nullptr;
        next_old = found->second + 1;
        chunk& c = chunks_[found->second];
        return still_holds(c, at, end) ? &c : nullptr;
    };
    std::vector<chunk> chunks;
    chunks.reserve(chunks_.size() + 1);
    str out;
    out.reserve(static_cast<int>(length_ / 6 + 64));
    zlib_head(out);
    deflate_quick_piece(head_, out);
    uint32_t check = adler32_join(1, adler32_of(head_), head_.length());
    str window, text;
    size_t at = 0;
    while (at < members_.size()) {
        size_t end = at;
        while (end < members_.size() && end - at < chunk_members && !ends_chunk(members_[end].id)) ++end;
        if (end < members_.size()) ++end;  // the member that ends the chunk belongs to it
        if (end == at) end = at + 1;
        if (chunk* kept = old_chunk(at, end)) {
            chunks.push_back(std::move(*kept));
            kept->serials.assign(1, 0);  // taken: no later chunk starts with serial 0
        } else {
            chunk c;
            c.opens = at == 0;
            for (size_t i = at; i < end; ++i) c.serials.push_back(members_[i].piece->serial);
            text.clear();
            int64_t length = 0;
            for (size_t i = at; i < end; ++i) length += joined_length_of(members_, i, separator_);
            append_joined(members_, at, end, separator_, length, text);
            window_before(at, c.before, &window);
            deflate_quick_piece(text, c.deflated, window.view());
            c.check = adler32_of(text);
            c.length = text.length();
            chunks.push_back(std::move(c));
        }
        const chunk& c = chunks.back();
        out += c.deflated;
        check = adler32_join(check, c.check, c.length);
        at = end;
    }
    deflate_quick_piece(tail_, out);
    check = adler32_join(check, adler32_of(tail_), tail_.length());
    zlib_close(check, out);
    chunks_ = std::move(chunks);
    deflated_ = std::move(out);
    chunk_changes_told_ = true;
    chunk_changes_.clear();
}

bool pieced_answer::holds(const piece_store& store) const {
    if (!made_ || each_time_ || store.now() >= until_ || generation_ != store.generation()) return false;
    for (size_t t = 0; t < stamps_.size(); ++t)
        if (stamps_[t] != store.stamps()[t] && store.read_stamps()[t] > read_through_) return false;
    return true;
}

bool pieced_answer::same_members(const piece_store& store) const {
    return made_ && joined_ && generation_ == store.generation() && store.frame_stamp() <= read_through_;
}

void pieced_answer::resend(http_request& c, const char* content_type) {
    const str type(content_type);
    if (joined_ && c.takes_deflate(type, static_cast<int32_t>(length_))) {
        if (deflated_.empty()) deflate();
        if (!c.logs_rest_replies()) return c.send_kept_deflated(200, str("Ok"), type, deflated_);
    }
    c.send_kept_response(200, str("Ok"), type, body(), deflated_);
}

void pieced_answer::send(http_request& c, const char* content_type, const str& head,
                         std::span<const answer_member> members, const char* separator, const str& tail,
                         const piece_store& store) {
    bool same_members = made_ && joined_ && generation_ == store.generation() && head == head_ && tail == tail_ &&
                        members.size() == serials_.size() && members.size() == members_.size() &&
                        strcmp(separator, separator_) == 0;
    // The places of the pieces made again since the last answer.
    std::vector<size_t> changed;
    for (size_t i = 0; same_members && i < members.size(); ++i) {
        same_members = members[i].id == members_[i].id;
        if (members[i].piece->serial != serials_[i]) changed.push_back(i);
    }
    const bool same = same_members && changed.empty();
    // The same members with a few pieces made again: the joined body keeps
    // the others' bytes, and the deflated chunks are found by the places.
    const bool spliced = same_members && !same && splice(members, changed);
    if (!same_members) {
        chunk_changes_told_ = false;
        chunk_changes_.clear();
    } else if (chunk_changes_told_ && !changed.empty()) {
        std::vector<size_t> all;
        std::set_union(chunk_changes_.begin(), chunk_changes_.end(), changed.begin(), changed.end(),
                       std::back_inserter(all));
        chunk_changes_ = std::move(all);
    }
    if (!same) {
        length_ = head.length() + tail.length();
        serials_.clear();
        start_members(members);
        const std::string_view separator_text(separator);
        for (size_t i = 0; i < members.size(); ++i) {
            length_ += joined_length_of(members, i, separator_text);
            serials_.push_back(members[i].piece->serial);
            note_member(*members[i].piece);
        }
        head_ = head;
        tail_ = tail;
        separator_ = separator;
        if (!spliced) body_.clear();
        deflated_.clear();
        made_ = true;
        joined_ = true;
    }
    // (The same pieces: the same members, as they were noted.)
    note_stamps(store);
    resend(c, content_type);
}

void pieced_answer::send_made(http_request& c, const char* content_type, const str& body,
                              std::span<const answer_member> members, const piece_store& store) {
    // A count whose value did not change goes out as the kept bytes (and
    // their deflated form, made once).
    if (!(made_ && !joined_ && body == body_)) {
        body_ = body;
        length_ = body.length();
        head_.clear();
        tail_.clear();
        serials_.clear();
        chunks_.clear();
        chunk_changes_told_ = false;
        deflated_.clear();
        made_ = true;
        joined_ = false;
    }
    note_made(members, store);
    members_.clear();
    resend(c, content_type);
}

void pieced_answer::note_made(std::span<const answer_member> members, const piece_store& store) {
    start_members(members);
    for (const answer_member& m : members) note_member(*m.piece);
    note_stamps(store);
}

void pieced_answer::start_members(std::span<const answer_member> members) {
    if (members.data() != members_.data()) members_.assign(members.begin(), members.end());
    each_time_ = false;
    until_ = ~uint64_t{0};
}

void pieced_answer::note_member(const kept_piece& piece) {
    each_time_ = each_time_ || !piece.reads.kept();
    until_ = std::min(until_, piece.reads.valid_until());
}

void pieced_answer::note_stamps(const piece_store& store) {
    generation_ = store.generation();
    stamps_ = store.stamps();
    read_through_ = next_change_stamp();
}

int64_t pieced_answer::bytes() const {
    int64_t total = body_.length() + deflated_.length();
    for (const chunk& c : chunks_) total += c.deflated.length();
    return total;
}

// ---- the kept lists ----

namespace {

kept_store<piece_list>& lists() {
    static no_destroy<kept_store<piece_list>> k(kept_piece_lists);
    return k.value;
}

}  // namespace

pieced_answer& piece_list::answer(const str& variant) {
    auto it = std::find_if(answers_.begin(), answers_.end(), [&](const auto& a) { return a.first == variant; });
    if (it == answers_.end()) {
        if (answers_.size() >= kept_answers_per_list) answers_.pop_back();
        answers_.insert(answers_.begin(), {variant, std::make_unique<pieced_answer>()});
    } else if (it != answers_.begin()) {
        std::rotate(answers_.begin(), it, it + 1);
    }
    return *answers_.front().second;
}

int64_t piece_list::bytes() const {
    int64_t total = store.bytes();
    for (const auto& [variant, a] : answers_) total += a->bytes();
    return total;
}

piece_list& kept_piece_list(piece_list_kind kind, int32_t key, const str& word, std::span<const table_id> followed) {
    if (piece_list* kept = lists().find([&](const piece_list& l) { return l.is(kind, key, word); })) return *kept;
    return lists().keep(std::make_unique<piece_list>(kind, key, word, followed));
}

void piece_list_answered(const piece_list& list) {
    lists().sized(list, list.bytes());
    trim_kept(&list);
}

int64_t pieces_made() { return made_pieces; }

void forget_piece_lists() { lists().clear(); }
