// A trunk's keep-alive packets.
#include "trunks/trunk_keep_alive.h"

#include "channel/reports.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/split_join.h"
#include "net/stun.h"
#include "sip/sip_message.h"
#include "sip/sip_uri.h"
#include "trunks/server_trunks.h"

namespace {

constexpr int32_t no_call_port = -1;

bool stream_transport(transport_kind k) { return k == transport_kind::tcp || k == transport_kind::tls; }

// The timer carries the trunk's id rather than a reference, so a trunk removed before it fires is
// simply not found by send_keep_alive.
void arm(trunk& t) {
    t.keepalive_timer.callback(sip_thread_queue, static_cast<int64_t>(s_to_ns(t.keep_alive_s)),
                               callback_argument(send_keep_alive, t.id));
}

str keep_alive_payload(trunk_keepalive_mode mode) {
    switch (mode) {
        case trunk_keepalive_mode::stun: {
            stun_message request(stun_binding_request, str(), false);
            // The length must be given, since the value consists of NUL bytes and would otherwise
            // count as empty.
            request.slots[stun_slot::change_request] = str("\0\0\0\0", 4);
            return request.serialise();
        }
        case trunk_keepalive_mode::crlf:
            return str("\r\n");
        case trunk_keepalive_mode::none:
            return str("\0\0\0\0", 4);
    }
    return str();
}

}  // namespace

void check_firewall_option(trunk& t, const sip_message& p) {
    // Once noted, the option stays, and later answers do not touch the mode or interval again.
    if (t.firewall_option) return;
    for (const str& value : p.get_header_values(str("Supported"), str("k"), true, ',')) {
        for (const str& piece : split(value, ' ')) {
            std::string option;
            const str first = piece.field(0, ',');
            for (char c : first.view())
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n') option += c;
            if (option == "com.nortelnetworks.firewall") {
                t.firewall_option = true;
                // This runs before start_trunk_keep_alive in the handling of an answer. The
                // non-zero interval keeps the 30-second stream default away, but a "keepalive"
                // parameter of the proxy URI still overrides both values.
                t.keepalive_mode = trunk_keepalive_mode::crlf;
                t.keep_alive_s = 10;
                return;
            }
        }
    }
}

void start_trunk_keep_alive(trunk& t) {
    const sip_uri proxy(t.outbound_proxy);
    const str keyword = t.outbound_proxy.empty() ? str() : proxy.get_parameter(str("keepalive")).to_lower();
    const bool stream = stream_transport(t.learned_proxy.transport);
    if (keyword == "stun" || keyword == "crlf") {
        t.keepalive_mode = keyword == "stun" ? trunk_keepalive_mode::stun : trunk_keepalive_mode::crlf;
        t.keep_alive_s = proxy.get_parameter(str("interval")).to_int();
        // A missing, zero or unreadable interval falls back by transport: "keepalive=stun" alone
        // gives 20 seconds over UDP and 60 over TCP or TLS.
        if (t.keep_alive_s <= 0) t.keep_alive_s = stream ? 60 : 20;
    } else if (t.keep_alive_s == 0 && stream) {
        t.keepalive_mode = trunk_keepalive_mode::crlf;
        t.keep_alive_s = 30;
    }
    // A timer that is already running is left alone, so frequent re-registrations cannot keep
    // postponing the packet. A changed interval takes effect when send_keep_alive arms the next
    // one.
    if (t.keep_alive_s > 0 && t.keepalive_mode != trunk_keepalive_mode::none && !t.keepalive_timer.is_armed())
        arm(t);
}

void stop_trunk_keep_alive(trunk& t) { t.keepalive_timer.clear(); }

void send_keep_alive(const str& id) {
    srv_run_mutex.must_own("send_keep_alive", 1);
    trunk* found = find_server_trunk(id);
    if (!found) return;
    trunk& t = *found;
    // The packet needs the connection that the successful registration recorded; without one it is
    // only logged.
    if (!t.learned_proxy.connection.empty()) {
        send_sip_via_ctrl(static_cast<int32_t>(t.domain), no_call_port, t.learned_proxy.connection,
                          t.learned_proxy.address, raw_sip_item(keep_alive_payload(t.keepalive_mode)), str(), 0, false);
    } else {
        log_domain_message(log_category::sip, 7, static_cast<int32_t>(t.domain),
                           "Cannot send keep alive on trunk %s because socket is not clear", format_arg_str(t.name));
    }
    // Armed again even when nothing could be sent, so the packets resume once a connection is
    // known. Clearing the timer in stop_trunk_keep_alive ends the chain.
    if (t.keep_alive_s >= 1 && t.keepalive_mode != trunk_keepalive_mode::none) arm(t);
}
