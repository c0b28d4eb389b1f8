// The server half's registrar: the in-memory view of every REGISTER and
// SUBSCRIBE dialog that phones, apps and browser clients open, one
// `reg_instance` per Call-ID.
//
// For each request the registrar asks the control half once whether the
// sender may register at all (message 33, answered by command 76),
// authenticates the sender by source network or by digest, hands the
// binding to the control half's registrar (message 43, answered by command
// 45), which keeps the persistent rows and decides the granted expiry, and
// sends the SIP answer.  A refresh that repeats the last request is answered
// at once from the state kept here and only reported (message 44).  A
// binding goes when its removal timer runs out, when it is unregistered, when
// its TCP or TLS connection closes or when a browser client's WebSocket
// closes (message 42 tells the control half).
//
// Scale and bounds: one entry per registered device or subscription; each
// entry holds at most 10 requests waiting for the policy and 10 waiting for
// the control half's answer (the oldest goes first), at most
// `registrar_route_limit` route entries, the digest module's 256 nonces and
// what rebuilds its last two fresh challenges and 200s for a repeat of
// their request (`reg_sent_answer`, some 70 bytes each).  A fresh
// challenge outlives its binding, which goes 15 s after it, for the rest of
// its request's transaction (32 s), so that every repeat of the request
// gets the same nonce (at most `registrar_parted_limit` of them).
// Senders that never authenticate are bounded by count besides their 15 s:
// at most `registrar_unproven_limit` bindings that have not passed the
// authentication step exist at once, and once half of them do, at most
// `registrar_unproven_per_source_limit` of them filed under one source key,
// so that one source cannot take the room of all others (a request for a
// further Call-ID is answered 503 without a transaction); and each of them
// keeps at most `registrar_unproven_nonce_limit` challenges (the oldest go).
// The waiting requests of a binding take no memory while there are none.
//
// Safe forms:
//  - A request passed without a new challenge is tied to the source and
//    the Contact URI that authenticated: a request of a known Call-ID from
//    another source or with another Contact URI is authenticated again.
//    The Contact's header parameters (expires, q, ...) do not count, so an
//    un-REGISTER or a changed expiry needs no new challenge.
//  - The control half may only grant; a binding is not kept past its
//    granted expiry plus the grace, whatever the peer asks for.
//
// Everything here runs on the server timer thread under srv_run_mutex: the
// SIP dispatch, the command handlers and the removal timer.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/str.h"
#include "core/timer.h"
#include "net/ip_adr.h"
#include "sip/digest_auth.h"
#include "sip/name_addr.h"
#include "sip/sip_message.h"

// Requests each waiting queue of a binding keeps.
constexpr size_t registrar_queue_limit = 10;
// Path or Record-Route entries a binding keeps; a request with more is
// refused with 500.
constexpr size_t registrar_route_limit = 16;
// Bindings that have not passed the authentication step, at once.
constexpr size_t registrar_unproven_limit = 4096;
// Of those, filed under one source key.
constexpr size_t registrar_unproven_per_source_limit = registrar_unproven_limit / 4;
// Unanswered challenges such a binding keeps.
constexpr size_t registrar_unproven_nonce_limit = 8;
// Fresh challenges kept past their bindings for the rest of their
// transactions (the oldest go first): the two of each unproven binding.
constexpr size_t registrar_parted_limit = 2 * registrar_unproven_limit;
// The registrar's answer to one REGISTER, kept for the repeats of the
// request (RFC 3261 section 17.2.2: a repeated request gets the answer
// already sent): a repeat carries the same Via, From, To, Call-ID and CSeq,
// so what else went into the answer rebuilds it byte for byte, without
// keeping the printed packet.
struct reg_sent_answer {
    uint64_t request = 0;  // `reg_request_key` of the request; 0 for none
    uint64_t until = 0;    // clock_ns at which the request's transaction ends
    bool challenge = false;
    std::array<char, 32> nonce{};  // the challenge's
    int32_t shown = 0;             // the 200's expiry
    uint32_t date_s = 0;           // and its Date, 0 for none
    // The To tag given to a request without one (a tag of the phone's own
    // comes again with the repeat): the registrar's are decimal numbers.
    std::array<char, 11> to_tag{};
    uint8_t to_tag_length = 0;
};

// The values that tell a refresh from a change, in this order.
enum class reg_value : uint8_t {
    source_key,
    from,
    to,
    contact,
    event,
    event_params,
    instance,
    www_contact,
    user_agent,
    supported,
    proxy_require,
};
constexpr size_t reg_value_count = 11;

struct reg_instance {
    std::vector<name_addr> route_set;  // Path or Record-Route entries, then the contact
    ip_adr source_address;
    transport_kind transport = transport_kind::other;
    str connection;  // the connection key of the last request
    bool nat_detected = false;
    bool path_supported = false;
    bool answered = false;
    uint32_t domain_id = 0;
    name_addr from;
    name_addr to;  // with the tag the registrar gave it
    str call_id;
    int32_t notify_cseq = 1;
    str event;  // lower case, empty for a REGISTER binding
    str event_params;
    str user_agent;
    bool policy_known = false;
    bool policy_asked = false;
    bool allowed = false;
    str allowed_networks;
    str realm;
    std::vector<str_pair> credentials;  // (user, password)
    str auth_user;
    int32_t reauth_countdown = 0;  // 0: authenticate now; -1: never
    bool add_date = false;
    nonce_table nonces;
    std::vector<sip_message> waiting_for_policy;
    std::vector<sip_message> waiting_for_answer;
    int32_t granted_expiry = 20;
    timeout removal_timer;
    std::array<str, reg_value_count> remembered_values;
    // Source key and Contact URI of the request that last authenticated.
    str auth_source;
    str auth_contact;
    // A request of the binding has passed the authentication step (or
    // needed none).
    bool proven = false;
    // The fresh challenges and the 200s of the last two requests answered,
    // which the pending answers do not keep (sip/kept_answers.h).
    std::array<reg_sent_answer, 2> sent_answers{};
    uint8_t next_sent_answer = 0;
};

// The bindings by Call-ID; entries are created by the SIP dispatch
// (`reg_instance_for`) and erased only by `remove_registration`.
std::map<str, reg_instance>& reg_instances();
// Source key ("udp:192.0.2.1:5060") with each Call-ID filed under it,
// ordered by key, then Call-ID.
std::set<std::pair<str, str>>& reg_source_index();

// The binding of the Call-ID, or null.
reg_instance* find_reg_instance(const str& call_id);
// The binding of the Call-ID, made with the defaults when absent.
reg_instance& reg_instance_for(const str& call_id);
// False (logged) when `registrar_unproven_limit` bindings have not passed
// the authentication step, or, with half of those, when
// `registrar_unproven_per_source_limit` are of the source key: no further
// binding may be made for it now.
bool reg_room_for_binding(const str& source_key);
// The source key: transport name, ":" and the address as ip_adr::to_string
// gives it (IPv6 in brackets) with the port.
str reg_source_key(transport_kind transport, const ip_adr& source);
// Files the Call-ID under the key unless it is there already.
void file_reg_source(const str& key, const str& call_id);
// Removes the Call-ID's entries under the key.
void unfile_reg_source(const str& key, const str& call_id);
// The Call-IDs filed under the key, in Call-ID order.
std::vector<str> reg_call_ids_on(const str& key);
// Whether a binding filed under the key was answered 200: a registered
// device.  The bindings that senders leave while they are challenged or
// refused (they live 15 s) register nothing.
bool reg_answered_on(const str& key);

// Processes one REGISTER or SUBSCRIBE of the binding: asks for the policy,
// authenticates, forwards or refreshes, and answers where the registrar
// answers itself.  The request is the caller's; what must outlive the call
// is copied.
void handle_register_request(reg_instance& binding, sip_message& request);
// True when the request repeats one of the binding of its Call-ID that
// still waits for the policy or for the control half's answer (the same
// From tag, CSeq, and branch and sent-by of the top Via): it is in
// progress, and its answer will go when that comes.
bool reg_request_in_progress(const sip_message& request);
// The transaction of a request, as its repeats name it: the transport and
// source, the CSeq, the From tag, the method and the top Via's branch and
// sent-by (a 64-bit hash, never 0).
uint64_t reg_request_key(const sip_message& request);
// True when the request repeats a REGISTER that the registrar answered with
// a fresh challenge or a 200 within the request's transaction: that answer
// has been sent again, the same byte for byte.
bool reg_answer_again(const sip_message& request);
// The control half's answer to the forwarded request with the CSeq number.
void register_response(reg_instance& binding, uint32_t cseq, int32_t status, const str& reason, int32_t expiry);
// Arms the removal for the granted expiry and sends the 200.
void send_register_ok(reg_instance& binding, const sip_message& request, const str& require);
// Removes the binding of the Call-ID with its index entries, local CSeq
// entries, queues and timer, and tells the control half.  Also the removal
// timer's callback.
void remove_registration(const str& call_id);
// Empties the registrar (the server half's reset); the control half is not
// told.
void reset_registrar();

// The Call-ID of the REGISTER binding the request came from: the last
// answered binding under the request's source key whose From user equals
// the request's; empty for none.
str find_registration_of_request(const sip_message& request);
// "eventlist" for a dialog SUBSCRIBE that supports eventlist, else empty.
str eventlist_requirement(const sip_message& request);
// The values of every header of the name or compact name, split at commas,
// trimmed and joined with ",".
str joined_header_values(const sip_message& request, const str& name, const str& compact);
