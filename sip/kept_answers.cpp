// The records live in chunks mapped from the kernel; a chunk is unmapped
// when the expiry walk has passed all of its records, so the memory follows
// the present load rather than the highest one (the string pools would keep
// every chunk a burst took).  The walk is the only place that gives memory
// back, so a record pointer stays valid within one callback of the server
// timer thread.
#include "sip/kept_answers.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <limits>

#include "core/callback.h"
#include "core/clock.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/str_pool.h"
#include "core/timer.h"
#include "sip/registrar.h"
#include "sip/send_packet.h"

namespace {

constexpr int64_t answer_life_s = 32;
constexpr int64_t chunk_bytes = 65536;
constexpr int64_t page_bytes = 4096;
constexpr size_t record_alignment = alignof(kept_answer);

struct chunk {
    char* base;
    int64_t capacity;
    int64_t used;    // bytes written
    int64_t walked;  // bytes the expiry walk has passed
};

// The records: they end in the order they were written.
struct answer_chunks {
    std::deque<chunk> chunks;  // oldest first
    timeout expiry;
};

struct answer_store {
    answer_chunks records;
    std::vector<kept_answer*> buckets;
    int32_t live = 0;
};

answer_store& store() {
    static no_destroy<answer_store> s;
    return s.value;
}

uint32_t hash_of(std::string_view text) {
    uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

kept_answer*& bucket_of(answer_store& s, uint32_t hash) { return s.buckets[hash & (s.buckets.size() - 1)]; }

constexpr size_t least_index_size = 1024;

// Rebuilds the index with `size` buckets (a power of two).
void resize_index(answer_store& s, size_t size) {
    std::vector<kept_answer*> old;
    old.swap(s.buckets);
    s.buckets.assign(size, nullptr);
    // Chains keep their order: the newest record of a Call-ID stays first.
    for (kept_answer* head : old) {
        std::vector<kept_answer*> chain;
        for (kept_answer* a = head; a; a = a->next_in_bucket) chain.push_back(a);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            kept_answer*& b = bucket_of(s, (*it)->hash);
            (*it)->next_in_bucket = b;
            b = *it;
        }
    }
}

void unlink(answer_store& s, kept_answer* a) {
    for (kept_answer** p = &bucket_of(s, a->hash); *p; p = &(*p)->next_in_bucket) {
        if (*p == a) {
            *p = a->next_in_bucket;
            break;
        }
    }
    a->alive = false;
    --s.live;
}

void free_chunk(const chunk& c) { munmap(c.base, static_cast<size_t>(c.capacity)); }

// Room for a record of `size` bytes at the end of the newest chunk.
char* place_record(answer_chunks& s, int64_t size) {
    if (s.chunks.empty() || s.chunks.back().capacity - s.chunks.back().used < size) {
        int64_t capacity = (std::max(chunk_bytes, size) + page_bytes - 1) / page_bytes * page_bytes;
        void* base =
            mmap(nullptr, static_cast<size_t>(capacity), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) out_of_memory(static_cast<size_t>(capacity));
        s.chunks.push_back(chunk{static_cast<char*>(base), capacity, 0, 0});
    }
    chunk& c = s.chunks.back();
    char* at = c.base + c.used;
    c.used += size;
    return at;
}

// The walk that ends a record comes at the first step of this grain from
// its due time on: at thousands of answers a second one walk ends many
// records instead of a timer firing for each.  Until then a due record is
// no longer found (`kept_answers_of`).
constexpr uint64_t walk_grain_ns = 50000000;

void arm_expiry(answer_chunks& s, uint64_t due) {
    const uint64_t walk = (due + walk_grain_ns - 1) / walk_grain_ns * walk_grain_ns;
    if (s.expiry.is_armed() && s.expiry.due() <= walk) return;
    s.expiry.callback_at(sip_thread_queue, walk, callback_argument(expire_kept_answers));
}

bool call_port_index(int32_t i) { return i >= 0 && i <= 1023; }

bool keepable(const pending_packet& p) {
    const sip_message& m = p.message;
    return !m.is_request && !p.retransmit && !p.ended && p.transport == ip_transport::udp &&
           !call_port_index(m.port_index) && !(m.cseq_method() == "INVITE") && m.timeout_s <= 0 &&
           p.destination.address.length() <= 16;
}

// A REGISTER answer that the registrar gives again from its state for a
// repeat of the request (see the header).
bool answered_again_by_registrar(const sip_message& m) {
    if (!(m.cseq_method() == "REGISTER")) return false;
    if (m.status == 401) return !m.get_header(str("WWW-Authenticate"), str()).empty();
    if (m.status < 200 || m.status > 299) return false;
    const reg_instance* b = find_reg_instance(m.call_id());
    return b && b->event.empty() && b->granted_expiry > 0;
}

uint16_t length16(const str& s) { return static_cast<uint16_t>(std::min(s.length(), 65535)); }

}  // namespace

ip_adr kept_answer::destination() const { return ip_adr::from_bytes(str(address, address_length), destination_port); }

bool keep_answer(const packet_handle& packet) {
    srv_run_mutex.must_own("keep_answer", 1);
    pending_packet& p = pending_packet::of(packet);
    if (!keepable(p)) return false;
    const sip_message& m = p.message;
    const str call_id = m.call_id();
    if (answered_again_by_registrar(m)) {
        erase_pending_packet(packet, call_id);
        return true;
    }
    const str& tag = m.from().tag();
    const str& method = m.cseq_method();
    const str& name = m.connection_name;
    const sip_via_view via = m.top_via();
    const str branch(via.branch.data(), static_cast<int>(via.branch.size()));
    const str sent_by(via.sent_by.data(), static_cast<int>(via.sent_by.size()));
    const str* const fields[kept_field_count] = {&call_id, &tag, &method, &p.connection_key, &name, &branch, &sent_by};
    // Texts longer than their 16-bit length fields are not kept.
    for (const str* t : fields)
        if (t->length() > 65535) return false;
    const std::string_view text = p.sent_text.view();
    uint16_t places[kept_field_count];
    int64_t bytes = text.size();
    for (int i = 0; i < kept_field_count; ++i) {
        const size_t at = fields[i]->empty() ? 0 : text.find(fields[i]->view());
        const bool found = at != std::string_view::npos && at < kept_answer::own_place;
        places[i] = found ? static_cast<uint16_t>(at) : kept_answer::own_place;
        if (!found) bytes += fields[i]->length();
    }
    const int64_t size =
        static_cast<int64_t>((sizeof(kept_answer) + static_cast<size_t>(bytes) + record_alignment - 1) /
                             record_alignment * record_alignment);
    if (size > std::numeric_limits<uint32_t>::max()) return false;

    answer_store& s = store();
    if (s.live >= static_cast<int32_t>(s.buckets.size()))
        resize_index(s, s.buckets.empty() ? least_index_size : s.buckets.size() * 2);
    answer_chunks& life = s.records;
    auto* a = reinterpret_cast<kept_answer*>(place_record(life, size));
    a->link_order = p.link_order;
    a->due = p.created + static_cast<uint64_t>(s_to_ns(answer_life_s));
    a->hash = hash_of(call_id.view());
    a->cseq = m.cseq();
    a->status = m.status;
    a->port_index = m.port_index;
    a->domain = m.domain;
    a->size = static_cast<uint32_t>(size);
    a->text_length = static_cast<uint32_t>(p.sent_text.length());
    a->destination_port = static_cast<uint16_t>(p.destination.port);
    for (int i = 0; i < kept_field_count; ++i) {
        a->lengths[i] = length16(*fields[i]);
        a->places[i] = places[i];
    }
    a->address_length = static_cast<uint8_t>(p.destination.address.length());
    a->alive = true;
    memset(a->address, 0, sizeof a->address);
    memcpy(a->address, p.destination.address.view().data(), a->address_length);
    char* out = reinterpret_cast<char*>(a + 1);
    for (int i = 0; i < kept_field_count; ++i) {
        if (places[i] != kept_answer::own_place) continue;
        memcpy(out, fields[i]->view().data(), static_cast<size_t>(fields[i]->length()));
        out += fields[i]->length();
    }
    memcpy(out, text.data(), text.size());
    kept_answer*& b = bucket_of(s, a->hash);
    a->next_in_bucket = b;
    b = a;
    ++s.live;
    arm_expiry(life, a->due);
    erase_pending_packet(packet, call_id);
    return true;
}

std::vector<kept_answer*> kept_answers_of(const str& call_id) {
    std::vector<kept_answer*> out;
    answer_store& s = store();
    if (s.live == 0) return out;
    const uint32_t h = hash_of(call_id.view());
    uint64_t now = 0;
    for (kept_answer* a = bucket_of(s, h); a; a = a->next_in_bucket) {
        if (a->hash != h || a->call_id() != call_id.view()) continue;
        if (now == 0) now = clock_ns();
        if (a->due > now) out.push_back(a);
    }
    // The chain holds the newest first.
    std::reverse(out.begin(), out.end());
    return out;
}

void drop_kept_answer(kept_answer* answer) {
    srv_run_mutex.must_own("drop_kept_answer", 1);
    if (answer->alive) unlink(store(), answer);
}

void resend_kept_answer(const kept_answer& a) {
    srv_run_mutex.must_own("resend_kept_answer", 1);
    auto text = [](std::string_view v) { return str(v.data(), static_cast<int>(v.size())); };
    send_udp_text(static_cast<int32_t>(a.domain), a.port_index, a.destination(), text(a.connection_key()),
                  text(a.connection_name()), text(a.text()), text(a.cseq_method()), 0, false);
}

void clear_kept_answers() {
    srv_run_mutex.must_own("clear_kept_answers", 1);
    answer_store& s = store();
    s.records.expiry.clear();
    for (const chunk& c : s.records.chunks) free_chunk(c);
    s.records.chunks.clear();
    std::fill(s.buckets.begin(), s.buckets.end(), nullptr);
    s.live = 0;
}

int32_t kept_answer_count() { return store().live; }

int64_t kept_answer_bytes() {
    int64_t n = 0;
    for (const chunk& c : store().records.chunks) n += c.capacity;
    return n;
}

namespace {
// Ends the due records, oldest first, and unmaps each chunk the walk has
// passed.
void expire_chunks(answer_store& s, answer_chunks& life, uint64_t now) {
    while (!life.chunks.empty()) {
        chunk& c = life.chunks.front();
        while (c.walked < c.used) {
            auto* a = reinterpret_cast<kept_answer*>(c.base + c.walked);
            if (a->alive) {
                if (a->due > now) {
                    arm_expiry(life, a->due);
                    return;
                }
                unlink(s, a);
            }
            c.walked += a->size;
        }
        // Passed entirely: an older chunk goes; the newest one is written on
        // from its start again.
        if (life.chunks.size() > 1) {
            free_chunk(c);
            life.chunks.pop_front();
        } else {
            c.used = 0;
            c.walked = 0;
            return;
        }
    }
}
}  // namespace

void expire_kept_answers() {
    srv_run_mutex.must_own("expire_kept_answers", 1);
    answer_store& s = store();
    const uint64_t now = clock_ns();
    expire_chunks(s, s.records, now);
    // After a burst the index shrinks back to twice the records left, so
    // that it follows the present load as the chunks do.
    const auto live = static_cast<size_t>(s.live);
    if (s.buckets.size() > least_index_size && live * 8 < s.buckets.size())
        resize_index(s, std::max(least_index_size, std::bit_ceil(live * 2)));
}

int64_t kept_answer_index_bytes() { return static_cast<int64_t>(store().buckets.capacity() * sizeof(kept_answer*)); }
