// DTLS of browser calls: message 25 in, command 26 out, the retransmission
// timer (browser_call_dtls.h).
#include "web/browser_clients/browser_call_dtls.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/timer.h"
#include "crypto/tls_services.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/location_scope.h"
#include "web/http_request.h"

namespace {

// The browser call of that Call-ID on a WebSocket connection, or none.
webrtc_call* browser_call(http_request& c, const str& call_id) {
    // Other protocols are turned away before their call table is even looked at.
    if (c.protocol != listener_protocol::websocket) return nullptr;
    auto found = c.webrtc_calls.find(call_id);
    return found == c.webrtc_calls.end() ? nullptr : &found->second;
}

// Names and TLS parameters must be in place before start_dtls, which begins the handshake. Domain
// 0 is not looked up in the domains table and gives an empty name.
void start_client(http_request& c, ::tls& dtls) {
    dtls.set_log_domain(c.domain_id);
    str name = c.domain_id == 0 ? str() : memory_table(table_id::domains).get(c.domain_id, str("name"));
    dtls.set_domain(name);
    dtls.set_server_name(name);
    set_tls_parameters(dtls);
    dtls.start_dtls(true);
}

void post_keys(const str& call_id, const ::tls& dtls) {
    // The two profile bytes are joined high byte first: 0x00 and 0x01 give 1.
    uint32_t profile = static_cast<uint32_t>(dtls.srtp_profile.at(0) << 8 | dtls.srtp_profile.at(1));
    msg_writer w;
    w.open(srv_command::soap_wrtc_dtls_output);
    w.text(msg_tag::port, call_id);
    w.text(msg_tag::kind, str("keys"));
    w.text(msg_tag::text, dtls.srtp_keys);
    w.text(msg_tag::srtp_profile, str(profile, 0));
    w.text(msg_tag::key_parameters, dtls.srtp_mki);
    w.text(msg_tag::dtls_role, str(dtls.is_client ? "client" : "server"));
    pbxsrv_post(w.take());
}

// Packs the flight's records into as few datagrams as their order allows. Records of 800, 500 and
// 400 bytes go out as 1300 and 400, since 1300 + 400 would pass the limit of 1400. The loop relies
// on webrtc_dtls_send emptying the buffer.
void retransmit(const str& call_id, ::tls& dtls) {
    str datagram;
    for (const auto& [position, record] : dtls.dtls_flight()) {
        if (datagram.length() + record.length() > dtls_datagram_limit) webrtc_dtls_send(call_id, datagram);
        datagram += record;
    }
    webrtc_dtls_send(call_id, datagram);
    // Tested after sending, so that the last flight still reaches the browser before the keys are
    // posted and the timer is dropped.
    if (dtls.handshake_complete) {
        dtls.retransmit_timer.clear();
        post_keys(call_id, dtls);
        return;
    }
    // The interval doubles after each arming: a wait of 32 s is the last one armed, and 64 ends
    // the series here.
    if (dtls.retransmit_interval >= dtls_retransmit_limit_s) return;
    // The timer carries the Call-ID and no reference to the session, so a call that has gone by
    // the time it fires is simply not found.
    dtls.retransmit_timer.callback(http_thread_queue, s_to_ns(dtls.retransmit_interval),
                                   callback_argument(webrtc_dtls_retransmit, call_id));
    dtls.retransmit_interval *= 2;
}

}  // namespace

void webrtc_dtls_send(const str& call_id, str& datagram) {
    if (datagram.empty()) return;
    msg_writer w;
    w.open(srv_command::soap_wrtc_dtls_output);
    w.text(msg_tag::port, call_id);
    w.text(msg_tag::kind, str("send"));
    w.text(msg_tag::text, datagram);
    pbxsrv_post(w.take());
    datagram.clear();
}

void webrtc_dtls_retransmit(const str& call_id) {
    location_scope scope("DTLS retransmit callback");
    for (auto& [id, c] : connection_map()) {
        webrtc_call* call = browser_call(c, call_id);
        if (!call) continue;
        log_message(log_category::sip, 5, "Retransmit WebRTC call %s", format_arg_str(call_id));
        retransmit(call_id, call->dtls);
    }
}

void webrtc_dtls_message(const str& payload) {
    msg_fields f(payload);
    str call_id = f.text(msg_tag::port);
    str command = f.text(msg_tag::kind);
    for (auto& [id, c] : connection_map()) {
        webrtc_call* call = browser_call(c, call_id);
        if (!call) continue;
        log_message(log_category::sip, 5, "DTLS WebRTC call %s", format_arg_str(call_id));
        ::tls& dtls = call->dtls;
        // Taken before the input is processed, so that the keys are posted only by the message
        // that completes the handshake and not by later records.
        bool was_complete = dtls.handshake_complete;
        if (command == "dtlsstart") {
            // A repeated start leaves the running handshake alone.
            if (dtls.dtls_started) continue;
            start_client(c, dtls);
        } else if (command == "dtlsclean") {
            // A cleared port's session sends nothing more: its timer goes too.
            dtls.reset();
            dtls.retransmit_timer.clear();
            continue;
        } else {
            // Any command other than the two above is treated as a received datagram.
            dtls.receive_dtls(f.text(msg_tag::text));
        }
        if (!dtls.flight_ready) {
            // The client's last flight went out before the server's Finished:
            // the port gets its keys now, not with the next retransmission.
            if (!was_complete && dtls.handshake_complete) {
                dtls.retransmit_timer.clear();
                post_keys(call_id, dtls);
            }
            continue;
        }
        // The flag is consumed here, so the same flight does not count as new output at the next
        // message. The call below sends the flight at once and arms the first repeat with the
        // interval of 1 set here.
        dtls.flight_ready = false;
        dtls.retransmit_interval = 1;
        webrtc_dtls_retransmit(call_id);
    }
}
