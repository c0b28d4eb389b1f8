// The map of client transactions.  Entries of one Call-ID stay in the order
// of insertion (a multimap inserts equal keys at the end of their range),
// which the response and repetition checks rely on.
#include "sip/pending_packets.h"

#include <map>

#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "sip/kept_answers.h"

namespace {

struct pending_table {
    std::multimap<str, packet_handle> map;
    uint32_t last_id = 0;
    uint64_t last_link_order = 0;
    uint32_t links = 0;       // calls of link_pending_packet, for the sweep
    uint64_t last_sweep = 0;  // clock_ns of the last sweep; 0 before the first
};

pending_table& table() {
    static no_destroy<pending_table> t;
    return t.value;
}

constexpr int64_t expired_after_s = 600;
// A sweep walks the whole map; at high request rates the map holds tens of
// thousands of answered transactions, so it runs at most once a second.
constexpr uint64_t sweep_spacing_ns = 1'000'000'000;

void free_pending_packet(shared_packet* p) { delete static_cast<pending_packet*>(p); }

// Drops entries older than 600 s.  Only the map's handle goes: an armed
// timer still keeps its packet alive until it fires.
void sweep_pending_packets() {
    auto& map = table().map;
    if (log_enabled(log_category::sip, 7))
        log_message(log_category::sip, 7, "%d callids pending", format_arg_int(static_cast<int32_t>(map.size())));
    uint64_t now = clock_ns();
    for (auto it = map.begin(); it != map.end();) {
        const pending_packet& p = pending_packet::of(it->second);
        if (ns_diff_s(now, p.created) > expired_after_s) {
            if (log_enabled(log_category::sip, 1))
                log_add_message_global(log_category::sip, 1, 0, str("Found expired pending packet"), p.sent_text);
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

ip_transport ip_transport_from_text(const str& text) {
    if (text.equals_nocase("udp")) return ip_transport::udp;
    if (text.equals_nocase("tcp")) return ip_transport::tcp;
    if (text.equals_nocase("tls")) return ip_transport::tls;
    return ip_transport::none;
}

str ip_transport_text(ip_transport t) {
    switch (t) {
        case ip_transport::none:
            return str();
        case ip_transport::udp:
            return str("udp");
        case ip_transport::tcp:
            return str("tcp");
        case ip_transport::tls:
            return str("tls");
    }
    return str();
}

pending_packet::pending_packet() : id(++table().last_id), created(clock_ns()) {
    free = free_pending_packet;
    set_failure(404, str("Not Found"));
}

pending_packet::~pending_packet() {
    timeout_timer.clear();
    resend_timer.clear();
}

packet_handle pending_packet::make() { return packet_handle(new pending_packet); }

void pending_packet::set_failure(int32_t code, const str& reason) {
    failure_code = code;
    failure_reason = reason;
}

void link_pending_packet(const str& call_id, const packet_handle& packet) {
    srv_run_mutex.must_own("link_pending_packet", 1);
    pending_table& t = table();
    pending_packet::of(packet).link_order = ++t.last_link_order;
    t.map.emplace(call_id, packet);
    if (t.links++ % 16 != 0) return;
    uint64_t now = clock_ns();
    if (t.last_sweep != 0 && now - t.last_sweep < sweep_spacing_ns) return;
    t.last_sweep = now;
    sweep_pending_packets();
}

void erase_pending_packet(const packet_handle& packet, const str& call_id) {
    srv_run_mutex.must_own("erase_pending_packet", 1);
    packet_handle keep = packet;  // the map's handle may be the last other one
    auto [first, last] = table().map.equal_range(call_id);
    for (auto it = first; it != last; ++it) {
        if (it->second.get() == packet.get()) {
            table().map.erase(it);
            break;
        }
    }
    pending_packet& p = pending_packet::of(keep);
    p.timeout_timer.clear();
    p.resend_timer.clear();
    p.ended = true;
}

void clear_pending_packets() {
    srv_run_mutex.must_own("clear_pending_packets", 1);
    std::multimap<str, packet_handle> gone;
    gone.swap(table().map);
    for (auto& [call_id, h] : gone) {
        pending_packet& p = pending_packet::of(h);
        p.timeout_timer.clear();
        p.resend_timer.clear();
    }
    clear_kept_answers();
}

std::vector<packet_handle> pending_packets_of(const str& call_id) {
    std::vector<packet_handle> out;
    auto [first, last] = table().map.equal_range(call_id);
    for (auto it = first; it != last; ++it) out.push_back(it->second);
    return out;
}

void stop_message_repetition(const str& call_id, uint32_t cseq, const str& cseq_method) {
    srv_run_mutex.must_own("stop_message_repetition", 1);
    uint64_t kept_first = UINT64_MAX;
    for (const kept_answer* a : kept_answers_of(call_id)) {
        if (a->status <= 199 && a->cseq == cseq && a->cseq_method() == cseq_method.view()) {
            kept_first = a->link_order;
            break;
        }
    }
    auto [first, last] = table().map.equal_range(call_id);
    for (auto it = first; it != last; ++it) {
        pending_packet& p = pending_packet::of(it->second);
        const sip_message& m = p.message;
        if (!m.is_request && m.status <= 199 && m.cseq() == cseq && m.cseq_method() == cseq_method) {
            if (p.link_order < kept_first) p.resend_timer.clear();
            return;
        }
    }
}

void cancel_port_transactions(const str& call_id, int32_t port) {
    srv_run_mutex.must_own("cancel_port_transactions", 1);
    for (const packet_handle& h : pending_packets_of(call_id))
        if (pending_packet::of(h).message.port_index == port) erase_pending_packet(h, call_id);
}
