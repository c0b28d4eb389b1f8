// Answers that only wait for a repeated request.
//
// A response to a request other than INVITE, outside any call port, sent
// over UDP, is sent once: no timer resends it, and the receive path sends
// the same bytes again only when the request is repeated within the
// transaction's 32 s (RFC 3261 section 17.2.2).  At a thousand REGISTERs a
// second these answers (the 401 and the 200 of each, some 64 000 at a time)
// are most of what the server half holds, so once sent such a pending
// packet gives way to a record of about 500 bytes: what the receive path
// matches on (Call-ID, From tag, CSeq), where the packet went, and the
// printed packet itself, in which the texts matched on are found rather
// than kept a second time.
//
// The two answers of the commonest request are not kept here: a
// REGISTER's fresh challenge (a 401 with WWW-Authenticate) and its 200 to a
// binding that stays.  A repeat of either goes to the registrar, which sends
// the same answer again, byte for byte, from the few values it keeps with
// the binding (the nonce, the To tag, the expiry shown and the Date:
// `reg_sent_answer`); so a registration's answers cost some 140 bytes of
// its binding instead of two records.  Every other answer to a REGISTER (a
// 401 for a wrong password, which counts against the source only once, a
// refusal, the 200 of an un-REGISTER) is kept here as any other.
//
// Records are packed in the order they are made into chunks of 64 KiB.
// The records all live equally long, so a chunk empties soon after its last
// record was written and goes back to the kernel: under a steady load the
// memory stays flat, and after a burst it falls back.  A hash index by
// Call-ID, chained through the records, finds the records of a dialog; one
// timer ends the due records, oldest first, in walks up to 50 ms apart (a
// record past its time is not found meanwhile).
//
// A record keeps the link order of the packet it replaced, so that the
// walks of the receive path see pending packets and kept answers in the
// order they were linked.  A record that ends early (a later response of
// the same transaction supersedes it, the server half resets) leaves the
// index at once, but its bytes stay until the expiry timer reaches its
// chunk: a record found by `kept_answers_of` stays readable until the
// calling callback returns.
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/str.h"
#include "net/ip_adr.h"
#include "sip/pending_packets.h"

// The short texts a record keeps besides the packet, in this order.
enum class kept_field : uint8_t { call_id, from_tag, cseq_method, key, name, branch, sent_by };
constexpr int kept_field_count = 7;

// A short text that also occurs in the packet (the Call-ID, the From tag,
// the method, the top Via's branch and sent-by nearly always do) is found
// there instead of kept twice: `place` names its offset in the packet, or
// `own_place` for a copy of its own after the header.
struct kept_answer {
    static constexpr uint16_t own_place = 0xffff;

    kept_answer* next_in_bucket;
    uint64_t link_order;  // of the pending packet it replaced
    uint64_t due;         // clock_ns at which the transaction ends
    uint32_t hash;        // of the Call-ID
    uint32_t cseq;
    int32_t status;
    int32_t port_index;
    uint32_t domain;
    uint32_t size;  // bytes of the record, this header included
    uint32_t text_length;
    uint16_t destination_port;
    uint16_t lengths[kept_field_count];
    uint16_t places[kept_field_count];
    uint8_t address_length;
    bool alive;
    uint8_t address[16];

    std::string_view call_id() const { return field(kept_field::call_id); }
    std::string_view from_tag() const { return field(kept_field::from_tag); }
    std::string_view cseq_method() const { return field(kept_field::cseq_method); }
    std::string_view connection_key() const { return field(kept_field::key); }
    std::string_view connection_name() const { return field(kept_field::name); }
    // The top Via of the request answered: a repetition names the same.
    std::string_view branch() const { return field(kept_field::branch); }
    std::string_view sent_by() const { return field(kept_field::sent_by); }
    // The packet, after the texts of their own.
    std::string_view text() const { return {bytes() + own_bytes(kept_field_count), text_length}; }
    ip_adr destination() const;

private:
    const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
    // The bytes of the own copies of the fields before `end`.
    size_t own_bytes(int end) const {
        size_t n = 0;
        for (int i = 0; i < end; ++i)
            if (places[i] == own_place) n += lengths[i];
        return n;
    }
    std::string_view field(kept_field f) const {
        const auto i = static_cast<int>(f);
        if (places[i] != own_place) return {bytes() + own_bytes(kept_field_count) + places[i], lengths[i]};
        return {bytes() + own_bytes(i), lengths[i]};
    }
};

// Replaces a packet that has just been sent by its record when it is such
// an answer (a response, not retransmitted, over UDP, to a request other
// than INVITE, outside call ports, with the standard lifetime): the packet
// leaves the pending map (its timers disarmed) and the record takes its
// place, or none for a REGISTER answer that the registrar gives again.
// False, and nothing changed, for any other packet.
bool keep_answer(const packet_handle& packet);
// The live records of the Call-ID that are not yet due, in link order.
std::vector<kept_answer*> kept_answers_of(const str& call_id);
// Ends a record before its time.
void drop_kept_answer(kept_answer* answer);
// Sends the record's packet once more, the way it went first.
void resend_kept_answer(const kept_answer& answer);
// Ends every record (the server half's reset).
void clear_kept_answers();
// Live records (those due since the last walk included), and the bytes of
// the chunks that hold records (live or not yet reclaimed).
int32_t kept_answer_count();
int64_t kept_answer_bytes();
// The bytes of the index by Call-ID, which grows with the records and
// shrinks once most of them have ended.
int64_t kept_answer_index_bytes();

// The expiry timer's callback.
void expire_kept_answers();
