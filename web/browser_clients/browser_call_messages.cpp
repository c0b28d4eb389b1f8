// SIP to a browser client: the JSON messages of browser_call_messages.h.
#include "web/browser_clients/browser_call_messages.h"

#include "accounts/account_names.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "core/shared_words.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "net/host_address.h"
#include "sip/name_addr.h"
#include "sip/packet_log.h"
#include "sip/sip_message.h"
#include "sip/sip_transmit.h"
#include "web/browser_clients/browser_candidates.h"
#include "web/browser_clients/browser_sdp.h"
#include "web/http_request.h"

namespace {

// The first candidate's foundation and priority; each further address has
// the next foundation and a lower local preference (RFC 8445 section
// 5.1.2.1), so the address the SDP names is tried first.
constexpr const char* offer_candidate = "a=candidate:%u 1 udp %u %s %s typ host generation 0\r\n";
// Counts up with each address of one SDP: the second candidate of an offer has foundation
// 3410491556 and priority 2113937161 - 256 = 2113936905.
constexpr uint32_t offer_foundation = 3410491555u;
constexpr uint32_t offer_priority = 2113937161u;
constexpr const char* answer_candidate = "candidate:%u 1 UDP %u %s %s typ host generation 0\r\n";
constexpr uint32_t answer_foundation = 0;
constexpr uint32_t answer_priority = 2128609535u;

// Follows the BUNDLE group found in the received SDP, not a video line. It is text because the
// message carries it as a JSON string.
const char* video_flag(const browser_sdp& sdp) { return sdp.bundle ? "true" : "false"; }

// The candidate's address and port: the SDP's own, or for a BUNDLE SDP the
// call port's where the sender gave them.
void choose_media(browser_sdp& sdp, const str& media_address, const str& media_port) {
    // An SDP without BUNDLE keeps the address and port of its own c= and m= lines.
    if (!sdp.bundle) return;
    if (!media_address.empty()) sdp.media_address = media_address;
    if (!media_port.empty()) sdp.media_port = media_port;
}

// One candidate frame for each address the media port listens on that the
// browser can use (web/browser_clients/browser_candidates.h); `seen` is the
// server's address the browser reached.
void send_candidates(http_request& c, browser_sdp_kind kind, const browser_sdp& sdp, const str& seen) {
    const bool offer = kind == browser_sdp_kind::offer;
    uint32_t k = 0;
    // The order of this list decides the priorities, as each step of k lowers them by 256. An
    // empty list sends no frame.
    for (const str& address : browser_candidate_addresses(sdp.media_address, seen)) {
        str candidate(offer ? offer_candidate : answer_candidate,
                      format_arg_uint((offer ? offer_foundation : answer_foundation) + k),
                      format_arg_uint((offer ? offer_priority : answer_priority) - 256 * k), format_arg_str(address),
                      format_arg_str(sdp.media_port));
        // Opcode 1 marks a WebSocket text frame.
        c.send_websocket_frame(1, str("{\"candidate\":%j}", format_arg_str(candidate)));
        ++k;
    }
}

str cseq_text(const sip_message& m) { return str(m.cseq(), 0); }

// The call's DTLS session ready to answer for the SDP: once started it is
// kept as it is, so that a re-INVITE announces the same fingerprint.
void prepare_dtls(http_request& c, webrtc_call& call) {
    ::tls& dtls = call.dtls;
    // Resetting a started session would give it another fingerprint than the one the browser was
    // told.
    if (dtls.dtls_started) return;
    dtls.reset();
    dtls.set_log_domain(c.domain_id);
    str name = domain_name(c.domain_id);
    dtls.set_domain(name);
    dtls.set_server_name(name);
    // Must run before the SDP is rewritten, since the rewrite copies the fingerprint into it.
    dtls.prepare_dtls_fingerprint();
}

// Serves a first INVITE and a later one of the same call alike. The order matters: the DTLS
// session and the ICE credentials have to exist before the rewrite, and the SDP frame goes out
// before its candidates.
void new_call(http_request& c, const sip_message& m, const str& text, const str& media_address,
              const str& media_port) {
    log_message(log_category::sip, 5, "New WebRTC call %s", format_arg_str(m.call_id()));
    // Creates the record for an unknown Call-ID and finds the existing one for a re-INVITE.
    webrtc_call& call = c.webrtc_calls[m.call_id()];
    prepare_dtls(c, call);
    // Drawn anew for every INVITE, so a re-INVITE announces new ICE credentials while a started
    // DTLS session keeps its fingerprint.
    str ufrag = random_alnum(16);
    str password = random_alnum(24);
    browser_sdp sdp = rewrite_sdp_for_browser(text, browser_sdp_kind::offer, ufrag, password, call.dtls.fingerprint);
    // The rewrite gives no SDP when the message has no body. Nothing is sent then, and the record
    // keeps the ICE credentials and state it had.
    if (sdp.sdp.empty()) return;
    call.state = "seized";
    call.call_id = m.call_id();
    // The caller in From is the remote side and the browser in To the local one. Both are filled
    // only while empty, so a re-INVITE does not change the parties of the call.
    if (call.remote_party.empty()) call.remote_party = m.from().format();
    if (call.local_party.empty()) call.local_party = m.to().format();
    call.ice_ufrag = ufrag;
    call.ice_password = password;
    // This counter belongs to the record; the "cseq" sent to the browser is that of the SIP
    // message.
    ++call.cseq;
    choose_media(sdp, media_address, media_port);
    const name_addr& from = m.from();
    const name_addr& to = m.to();
    name_addr asserted(m.get_header(str("P-Asserted-Identity"), str()));
    // "from" and "to" are the parties remembered in the record, while the user and display texts
    // are taken from this message. The %j arguments are written as quoted JSON strings, which is
    // why the format has no quotes around them.
    c.send_websocket_frame(
        1, str("{\"invitesdp\":%j,\"from\":%j,\"from-user\":%j,\"from-display\":%j,\"to\":%j,\"to-user\":%j,"
               "\"to-display\":%j,\"callid\":%j,\"cseq\":%j,\"assertedid\":%j,\"asserted-user\":%j,"
               "\"asserted-display\":%j,\"spamscore\":%j,\"alertinfo\":%j,\"video\":%j}",
               format_arg_str(sdp.sdp), format_arg_str(call.remote_party), format_arg_str(from.uri().get_user()),
               format_arg_str(from.display_name()), format_arg_str(call.local_party),
               format_arg_str(to.uri().get_user()), format_arg_str(to.display_name()), format_arg_str(m.call_id()),
               format_arg_str(cseq_text(m)), format_arg_str(m.get_header(str("P-Asserted-Identity"), str())),
               format_arg_str(asserted.uri().get_user()), format_arg_str(asserted.display_name()),
               format_arg_str(m.get_header(str("X-SPAM-Score"), str())),
               format_arg_str(m.get_header(str("Alert-Info"), str())), format_arg_str(str(video_flag(sdp)))));
    // Sent after the offer because a browser can add candidates only once it has the remote
    // description they belong to.
    send_candidates(c, browser_sdp_kind::offer, sdp, media_address);
}

void answer(http_request& c, const sip_message& m, const str& text, const str& media_address,
            const str& media_port) {
    auto found = c.webrtc_calls.find(m.call_id());
    webrtc_call* call = found == c.webrtc_calls.end() ? nullptr : &found->second;
    str none;
    // An answer reuses the credentials and fingerprint in the record instead of drawing new ones.
    // Without a record the rewrite runs with empty texts and its result is dropped below.
    browser_sdp sdp = rewrite_sdp_for_browser(text, browser_sdp_kind::answer, call ? call->ice_ufrag : none,
                                              call ? call->ice_password : none, call ? call->dtls.fingerprint : none);
    // A plain 180 without a body ends here: no frame is sent and the state stays as it was.
    if (sdp.sdp.empty() || !call) return;
    call->state = "connected";
    // The sides are swapped against new_call: here the browser sent the INVITE, so From is local
    // and To remote. They are overwritten each time, since the To of a response can carry a tag
    // that the INVITE did not have.
    call->local_party = m.from().format();
    call->remote_party = m.to().format();
    choose_media(sdp, media_address, media_port);
    const name_addr& from = m.from();
    const name_addr& to = m.to();
    // "code" carries the SIP status, so the client can tell a 183 with SDP from the final 200.
    c.send_websocket_frame(
        1, str("{\"sdp\":%j,\"code\":%d,\"from\":%j,\"from-user\":%j,\"from-display\":%j,\"to\":%j,\"to-user\":%j,"
               "\"to-display\":%j,\"callid\":%j,\"cseq\":%j,\"video\":%j}",
               format_arg_str(sdp.sdp), format_arg_int(m.status), format_arg_str(call->local_party),
               format_arg_str(from.uri().get_user()), format_arg_str(from.display_name()),
               format_arg_str(call->remote_party), format_arg_str(to.uri().get_user()),
               format_arg_str(to.display_name()), format_arg_str(m.call_id()), format_arg_str(cseq_text(m)),
               format_arg_str(str(video_flag(sdp)))));
    // An answer that is only sendonly, recvonly or inactive, as when a call is held, is sent
    // without candidates.
    if (sdp.sdp.find(str("sendrecv")) >= 0) send_candidates(c, browser_sdp_kind::answer, sdp, media_address);
}

}  // namespace

void webrtc_request_to_browser(http_request& c, const str& request, const str& media_address, const str& media_port) {
    sip_message m = sip_message::parse_text(request);
    if (!m.is_request) return;
    if (m.method == "INVITE") {
        // Handled before the check for a held call, because an INVITE is what creates the record.
        new_call(c, m, request, media_address, media_port);
        return;
    }
    if (!c.has_webrtc_call(m.call_id())) return;
    // Methods other than BYE, CANCEL and INFO, such as ACK, fall through without a frame.
    const char* kind = m.method == "BYE" ? "bye" : m.method == "CANCEL" ? "cancel" : nullptr;
    if (kind) {
        c.send_websocket_frame(1, str("{\"%s\":\"true\",\"callid\":%j,\"cseq\":%j}", format_arg_cstr(kind),
                                      format_arg_str(m.call_id()), format_arg_str(cseq_text(m))));
    } else if (m.method == "INFO") {
        c.send_websocket_frame(1, str("{\"info\":\"true\",\"callid\":%j,\"cseq\":%j,\"assertedid\":%j}",
                                      format_arg_str(m.call_id()), format_arg_str(cseq_text(m)),
                                      format_arg_str(m.get_header(str("P-Asserted-Identity"), str()))));
    }
}

void webrtc_response_to_browser(http_request& c, const str& response, const str& media_address,
                                const str& media_port) {
    sip_message m = sip_message::parse_text(response);
    // 100 Trying and the other responses below 180 are dropped, as is everything that answers a
    // REGISTER.
    if (m.is_request || m.status < 180 || m.cseq_method() == "REGISTER") return;
    // Takes 180 to 299 for every method but CANCEL. A 200 to a BYE comes this way too and, having
    // no SDP, is dropped in answer.
    if (m.status <= 299 && m.cseq_method() != "CANCEL") {
        answer(c, m, response, media_address, media_port);
        return;
    }
    auto found = c.webrtc_calls.find(m.call_id());
    if (found == c.webrtc_calls.end()) return;
    // What is left is a success for a CANCEL or a status of 300 and above: 200 to a CANCEL gives
    // "cancelresponse", 486 to an INVITE gives "bye".
    const char* message = m.status <= 299 ? "{\"cancelresponse\":\"true\",\"callid\":%j}" : "{\"bye\":\"true\",\"callid\":%j}";
    c.send_websocket_frame(1, str(message, format_arg_str(m.call_id())));
    // The record is marked idle and not erased here.
    found->second.state = "idle";
}

void send_sip_to_web_client(http_request& c, int32_t domain, int32_t index, const str& items, const str& media_port) {
    ip_adr peer = c.socket.peer_address();
    ip_adr local = c.socket.local_address();
    // Replaced before the packet is prepared, so the SIP text, the candidates and the log all use
    // the same local address.
    local.address = get_ip_replacement(peer.address, local);
    str method;
    str packet = prepare_sip_tx(items, local, media_port, c.is_tls ? tls_str : tcp_str, method);
    str address = ip_bytes_to_string(local.address, true);
    // A response starts with the SIP version, a request with its method, so the first eight
    // characters tell them apart.
    if (packet.left(8) == "SIP/2.0 ") webrtc_response_to_browser(c, packet, address, media_port);
    else webrtc_request_to_browser(c, packet, address, media_port);
    // Comes after the hand-over and does not depend on it: a packet that led to no frame is logged
    // as well.
    log_sip_packet(domain, index, packet, method, "Tx", local, peer);
}
