// The entries of a Call-ID are visited in the order they were linked; only
// those of the message's From tag belong to it.  Any response ends the
// retransmission of its request, a provisional one too, also for a request
// other than INVITE (RFC 3261 17.1.2.2 would go on at 4 s intervals).
#include "sip/message_repetition.h"

#include <algorithm>

#include "core/log.h"
#include "core/named_mutex.h"
#include "net/ip_adr.h"
#include "sip/digest_gates.h"
#include "sip/kept_answers.h"
#include "sip/registrar.h"
#include "sip/send_packet.h"
#include "sip/srv_packet_log.h"

namespace {

// "transport address port key": the preset step that sends a follow-up
// request to the next hop of the packet.
str same_next_hop(const pending_packet& p) {
    return str("%s %s %d %s", format_arg_str(ip_transport_text(p.transport)),
               format_arg_str(ip_bytes_to_string(p.destination.address, true)), format_arg_int(p.destination.port),
               format_arg_str(p.connection_key));
}

// The ACK of a failed INVITE (RFC 3261 17.1.1.3): the response's dialog
// identifiers, the request's URI and route set, the INVITE's branch.
void acknowledge(const sip_message& response, const pending_packet& p) {
    sip_message ack = sip_message::request(str("ACK"), response.from(), response.to(), response.call_id(), str("ACK"));
    ack.set_cseq(response.cseq());
    ack.route() = p.message.route();
    ack.strict_route = p.message.strict_route;
    ack.request_uri = p.message.request_uri;
    ack.cancel_of_invite = true;
    ack.port_index = p.message.port_index;
    ack.domain = p.message.domain;
    ack.connection = p.message.connection;
    if (p.transport != ip_transport::none) ack.discover = same_next_hop(p);
    send_packet(ack);
}

// True when the request repeats the one the response answered (RFC 3261
// 17.2.3): the same branch and sent-by in the top Via.  Without the magic
// cookie (RFC 2543 clients) the two must still be equal, absent or not.  A
// fresh client that reuses the Call-ID, From tag and CSeq of another is a
// new transaction: answering it with the other's response would send that
// to the other's address.
bool same_transaction(const sip_message& request, const sip_message& response) {
    sip_via_view asked = request.top_via();
    sip_via_view answered = response.top_via();
    return asked.branch == answered.branch && asked.sent_by == answered.sent_by;
}

}  // namespace

bool resend_with_credentials(const sip_message& response, const packet_handle& packet) {
    if (response.status < 400 || response.status > 499) return false;
    pending_packet& p = pending_packet::of(packet);
    const std::vector<str> www = response.get_header_values(str("WWW-Authenticate"), str(), false, ',');
    const std::vector<str> proxy = response.get_header_values(str("Proxy-Authenticate"), str(), false, ',');
    if ((www.empty() && proxy.empty()) || p.message.auth_attempts != 0 || p.message.credentials.empty()) return false;
    const str user = p.message.credentials.front().name;
    const str password = p.message.credentials.front().value;
    log_message(log_category::sip, 8, "Answer challenge with username %s", format_arg_str(user));
    sip_message again = p.message;
    again.via().clear();
    again.branch = str();
    again.remove_header(str("Authorization"), str());
    again.remove_header(str("Proxy-Authorization"), str());
    again.auth_attempts = ++p.message.auth_attempts;
    if (!answer_challenge(response, again, www, proxy, user, password, again.port_index)) return false;
    if (p.transport != ip_transport::none) again.discover = same_next_hop(p);
    if (!(again.cseq_method() == "CANCEL")) again.set_cseq(again.cseq() + 1);
    if (again.method == "INVITE") acknowledge(response, p);
    send_packet(again);
    return true;
}

namespace {

// A transaction the Call-ID sent: a pending packet, or the kept answer that
// took its place.
struct sent_entry {
    uint64_t order;
    packet_handle packet;  // empty for a kept answer
    kept_answer* kept;
};

// Both kinds, in the order they were linked.
std::vector<sent_entry> sent_entries_of(const str& call_id) {
    std::vector<sent_entry> out;
    for (const packet_handle& h : pending_packets_of(call_id))
        out.push_back({pending_packet::of(h).link_order, h, nullptr});
    const std::vector<kept_answer*> kept = kept_answers_of(call_id);
    if (kept.empty()) return out;
    for (kept_answer* a : kept) out.push_back({a->link_order, packet_handle(), a});
    std::stable_sort(out.begin(), out.end(),
                     [](const sent_entry& a, const sent_entry& b) { return a.order < b.order; });
    return out;
}

// The same decisions for a kept answer, which is a response to a request
// other than INVITE that nothing retransmits: a response to it is matched
// like one to a pending response, a repeated request gets its bytes again.
enum class kept_verdict { next, drop, pass };
kept_verdict match_kept(const sip_message& m, const kept_answer& a) {
    if (!m.is_request) {
        if (!(a.cseq_method() == m.cseq_method().view())) return kept_verdict::next;
        return m.status < 180 ? kept_verdict::drop : kept_verdict::pass;
    }
    if (m.method == "ACK" || !(a.cseq_method() == m.cseq_method().view())) return kept_verdict::next;
    const sip_via_view asked = m.top_via();
    if (asked.branch != a.branch() || asked.sent_by != a.sent_by()) return kept_verdict::next;
    resend_kept_answer(a);
    return kept_verdict::drop;
}

// Nothing sends a request again once it has its final answer: the text
// printed for its retransmissions goes now, not at the end of its
// transaction (a busy subscription has hundreds of answered NOTIFYs
// waiting there).
void mark_answered(pending_packet& p) {
    p.answered = true;
    if (p.message.is_request) p.sent_text = str();
}

// A late answer to an older request other than INVITE (a NOTIFY of a busy
// subscription answered after the next one went out) is dropped, but it
// still answers its own request: without this that request would be sent
// again every 4 s for its whole transaction and end with a 408.
void end_answered_retransmission(const sip_message& response, const std::vector<sent_entry>& same_cseq) {
    for (const sent_entry& e : same_cseq) {
        if (e.kept) continue;
        pending_packet& p = pending_packet::of(e.packet);
        if (!p.message.is_request || !(p.message.cseq_method() == response.cseq_method())) continue;
        if (response.status >= 200) mark_answered(p);
        p.resend_timer.clear();
    }
}

}  // namespace

bool message_repetition(sip_message& m, const str&) {
    srv_run_mutex.must_own("message_repetition", 1);
    const str call_id = m.call_id();
    const str from_tag = m.from().tag();
    std::vector<sent_entry> same_cseq;
    for (const sent_entry& e : sent_entries_of(call_id)) {
        if (e.kept) {
            const kept_answer& a = *e.kept;
            if (!(a.from_tag() == from_tag.view())) continue;
            log_sip_rx(m, static_cast<int32_t>(a.domain), a.port_index);
            // A late response to an older request: never to an INVITE here.
            if (!m.is_request && m.cseq() < a.cseq && m.cseq_method().view() == a.cseq_method()) return true;
            if (a.cseq == m.cseq()) same_cseq.push_back(e);
            continue;
        }
        const pending_packet& p = pending_packet::of(e.packet);
        if (!(p.message.from().tag() == from_tag)) continue;
        log_sip_rx(m, static_cast<int32_t>(p.message.domain), p.message.port_index);
        if (!m.is_request && m.cseq() < p.message.cseq() && m.cseq_method() == p.message.cseq_method()) {
            if (m.cseq_method() == "INVITE") {
                if (m.status >= 300) acknowledge(m, p);
            } else {
                end_answered_retransmission(m, same_cseq);
            }
            return true;
        }
        if (p.message.cseq() == m.cseq()) same_cseq.push_back(e);
    }
    for (const sent_entry& e : same_cseq) {
        if (e.kept) {
            switch (match_kept(m, *e.kept)) {
                case kept_verdict::next:
                    continue;
                case kept_verdict::drop:
                    return true;
                case kept_verdict::pass:
                    return false;
            }
        }
        const packet_handle& h = e.packet;
        pending_packet& p = pending_packet::of(h);
        const sip_message& sent = p.message;
        if (!m.is_request) {
            if (sent.is_request && sent.method == "ACK" && m.cseq_method() == "INVITE") {
                send_a_packet(h);
                return true;
            }
            if (!(sent.cseq_method() == m.cseq_method())) continue;
            if (m.status >= 200) mark_answered(p);
            p.resend_timer.clear();
            if (resend_with_credentials(m, h)) return true;
            return m.status < 180;
        }
        if (m.method == "ACK") {
            if (!sent.is_request && sent.cseq_method() == "INVITE") {
                p.answered = true;
                p.resend_timer.clear();
            }
            continue;
        }
        if (!sent.is_request && sent.cseq_method() == m.cseq_method() && !p.resend_timer.is_armed() &&
            same_transaction(m, sent)) {
            if (p.transport == ip_transport::udp) send_a_packet(h);
            return true;
        }
    }
    return m.is_request && (m.method == "REGISTER" || m.method == "SUBSCRIBE") &&
           (reg_request_in_progress(m) || reg_answer_again(m));
}
