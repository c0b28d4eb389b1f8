// The server half's entry for every received SIP packet.
#include "sip/receive_path.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/address_text.h"
#include "core/ascii_text.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "sip/inbound_processing.h"
#include "sip/load_shedding.h"
#include "sip/message_repetition.h"
#include "sip/pending_packets.h"
#include "sip/registrar.h"
#include "sip/receipt_shedding.h"
#include "sip/srv_packet_log.h"
#include "sip/user_agent_filter.h"
#include "sip/via_text.h"
#include "system/ipfilter.h"

namespace {
// The call port index that names no port in a packet sent back.
constexpr int32_t rx_no_port = 1024;

// Lives for the whole run and is reached through `receive_path()`. The scan on receipt keeps a
// filter object of its own, so the two share no built word list.
struct receive_path_state {
    // Counted just after parsing, so packets of 4 bytes or less and packets from blocked sources
    // are not in it.
    uint64_t received = 0;
    user_agent_filter agents;  // blacklist_user_agent
};

receive_path_state& receive_path() {
    static no_destroy<receive_path_state> s;
    return s.value;
}

ip_adr rx_address_item(const msg_fields& f, msg_tag::tag tag) {
    msg_fields a = f.nested(tag);
    return ip_adr::from_bytes(a.text(msg_tag::address), a.to_int(msg_tag::transport_port));
}

// "ws" would end as `other`, but `process_sip_packet` has already turned it into "tls".
transport_kind rx_transport_code(const str& name) {
    if (name.equals_nocase("udp")) return transport_kind::udp;
    if (name.equals_nocase("tcp")) return transport_kind::tcp;
    if (name.equals_nocase("tls")) return transport_kind::tls;
    return transport_kind::other;
}

// The address of a log line: the source without its port, IPv6 in brackets.
str rx_source_text(const ip_adr& source) { return ip_bytes_to_string(source.address, true); }

// True when the request's User-Agent names a blocked scanner (logged).
bool user_agent_blocked(const sip_message& m) {
    receive_path_state& s = receive_path();
    // The setting is read for each request and handed to the filter; `rebuilt()` is asked only
    // after this lookup.
    str agent =
        s.agents.blocked_agent(srv_read_registry(setting_blacklist_user_agent), m.get_header(str("User-Agent"), str()));
    if (s.agents.rebuilt())
        log_message_lazy(log_category::sip, 5, [&] {
            str list;
            for (const str& w : s.agents.words()) {
                if (!list.empty()) list += " ";
                list += str("\"%s\"", format_arg_str(w));
            }
            return str("Ignore traffic from user-agents %s", format_arg_str(list));
        });
    if (agent.empty()) return false;
    log_message(log_category::sip, 9, "Traffic from %s ignored because of user-agent %s",
                format_arg_str(rx_source_text(m.source)), format_arg_str(agent));
    return true;
}

// The domain filter for a request from a source the access filter does not
// list: false (logged) when nothing here knows where it is going.
bool domain_accepted(const sip_message& m) {
    const sip_receive_services& h = sip_receive_services_to_install();
    str host = m.request_uri.host_lowercase();
    // A known domain named "localhost" lets every host pass, not just requests for localhost.
    if (h.domain_known && (h.domain_known(str("localhost")) || h.domain_known(host))) return true;
    if (h.trunk_found && h.trunk_found(m, true)) return true;
    // Lets through requests of a dialog or registration already held here, whose URI may name a
    // host that is no domain.
    if (callid_known(m)) return true;
    log_message(log_category::sip, 9, "Traffic from %s ignored because domain %s was not found",
                format_arg_str(rx_source_text(m.source)), format_arg_str(host));
    return false;
}

// Answers a keep-alive request itself; false for any other request.
bool answered_keep_alive(sip_message& m, const str& key, const str& transport_name) {
    if (m.via().empty()) return false;
    // The whole Event value is compared, so "keep-alive;x=1" does not match and the NOTIFY goes on
    // as an ordinary request.
    bool notify = m.method == "NOTIFY" && m.transport == transport_kind::udp &&
                  m.get_header(str("Event"), str("o")).trim_set(whitespace_str).equals_nocase("keep-alive");
    if (!notify && !(m.method == "PING")) return false;
    sip_message answer = sip_message::response(200, str("Keep Alive"), m);
    // `rx_no_port` is 1024, one past the highest index that `process_sip_packet` accepts as a call
    // port (0 to 1023).
    send_sip_via_ctrl(0, rx_no_port, key, m.source, answer.print(transport_name), m.cseq_method(), 0, false);
    return true;
}

// A message that the parser read only leniently goes no further (RFC 3261
// sections 8.2 and 16.3): a request is answered 400 "Bad Request" (505
// "Version Not Supported" for another SIP version, section 8.2.2.1) back
// through its socket or connection, without a transaction, where it can be
// answered at all (it has a Via and is no ACK); a response is dropped.
void refuse_malformed(sip_message& m, const str& key, const str& transport_name) {
    log_message(log_category::sip, 5, "Malformed %s from %s: %s", format_arg_cstr(m.is_request ? "request" : "response"),
                format_arg_str(m.source.to_string()), format_arg_cstr(sip_malformation_text(m.malformation())));
    if (!m.is_request || m.method == "ACK" || m.via().empty()) return;
    // Must come before the answer is built from `m`. The usual call in `process_sip_packet` is not
    // reached for a malformed request.
    set_via_received(m, m.source);
    const bool version = m.malformation() == sip_malformation::sip_version;
    sip_message answer = version ? sip_message::response(505, str("Version Not Supported"), m)
                                 : sip_message::response(400, str("Bad Request"), m);
    send_sip_via_ctrl(0, rx_no_port, key, m.source, answer.print(transport_name), m.cseq_method(), 0, false);
}

}  // namespace

// Callers get the one shared object by reference and fill its slots. A slot may be null, so the
// code here tests each before calling it.
sip_receive_services& sip_receive_services_to_install() {
    static sip_receive_services services;
    return services;
}

// A request shed on receipt never reaches `process_sip_packet`, so the sum counts no packet twice:
// 1000 here and 50 shed there give 1050.
uint64_t sip_packets_received() { return receive_path().received + receipt_shed_count(); }

void soap_receive_packet(const str& payload) {
    // For the shedding mark only the item's presence counts; its value is not read.
    msg_fields f(payload);
    process_sip_packet(f.text(msg_tag::key), f.text(msg_tag::packet), rx_address_item(f, msg_tag::source_address),
                       rx_address_item(f, msg_tag::local), f.text(msg_tag::packet_transport),
                       f.text(msg_tag::peer_name), f.has(msg_tag::shedding_decided));
}

void process_sip_packet(const str& key, const str& text, const ip_adr& source, const ip_adr& local,
                        const str& transport_name, const str& connection_name, bool shedding_decided) {
    srv_run_mutex.must_own("process_sip_packet", 1);
    // Four bytes just cover a double line end (CR LF CR LF). An empty packet under a UDP key does
    // nothing, since `sip_connection_closed` returns for it.
    if (text.length() <= 4) {
        if (text.empty()) sip_connection_closed(key, source);
        return;
    }
    // From here on a WebSocket packet is handled as "tls"; only the `websocket` flag on the
    // message still tells them apart.
    bool websocket = transport_name == "ws";
    str transport = websocket ? str("tls") : transport_name;

    // The verdict is kept for later: `none` makes a request subject to the domain filter, while a
    // listed source skips it.
    ipfilter_verdict listed =
        ipfilter_check(source, transport == "udp" ? ipfilter_transport::sip_udp : ipfilter_transport::sip_stream);
    if (listed == ipfilter_verdict::black) {
        log_message(log_category::sip, 9, "Traffic from %s ignored", format_arg_str(rx_source_text(source)));
        return;
    }

    sip_message m = sip_message::parse_text(text);
    m.source = source;
    m.local = local;
    m.transport = rx_transport_code(transport);
    m.connection = key;
    m.connection_name = connection_name;
    // Other transports start with false; for them the registrar's `accept_contact` sets it once a
    // request is past the authentication step.
    m.authenticated = websocket;
    m.websocket = websocket;
    ++receive_path().received;

    const sip_receive_services& h = sip_receive_services_to_install();
    // The local side is the To of a request we receive, but the From of a response, because that
    // answers a request sent from here.
    const name_addr& local_party = m.is_request ? m.to() : m.from();
    const name_addr& remote_party = m.is_request ? m.from() : m.to();
    m.port_index = h.find_port ? h.find_port(m.call_id(), local_party.tag(), remote_party.tag(), false) : -1;

    // Runs ahead of the filters, so it also sees the packets they drop.
    log_sip_rx_global(m);
    if (m.is_request && user_agent_blocked(m)) return;
    if (m.is_request && listed == ipfilter_verdict::none && srv_read_registry(setting_ignore_wrong_domain) == "true" &&
        !domain_accepted(m))
        return;
    // Placed after both filters, so a blocked scanner or a request for an unknown domain gets
    // silence instead of a 400.
    if (m.malformation() != sip_malformation::none) {
        refuse_malformed(m, key, transport);
        return;
    }
    // Ahead of the repetition check: no transaction is kept, so each repeated keep-alive is
    // answered afresh.
    if (m.is_request && answered_keep_alive(m, key, transport)) return;

    if (m.port_index >= 0 && m.port_index < 1024) {
        log_sip_rx(m, h.port_domain ? h.port_domain(m.port_index) : 0, m.port_index);
        if (h.capture) h.capture(m.port_index, text, source, local);
    }
    // Must precede the shedding, or a repeat of a request already taken could be refused as a new
    // one.
    if (message_repetition(m, transport)) {
        log_message(log_category::sip, 9, "Message repetition, packet dropped");
        return;
    }
    if (m.is_request) {
        // Answers take over the request's top Via, so it is marked before the shedding or a
        // handler can answer.
        set_via_received(m, source);
        // The mark skips this step alone; the filters and the repetition check above apply to
        // marked requests too.
        if (!shedding_decided && shed_new_request(m)) return;
        (h.request ? h.request : travel_forward)(m);
    } else {
        (h.response ? h.response : travel_backward)(m);
    }
}

void sip_connection_closed(const str& key, const ip_adr& source) {
    int colon = key.find_char(':');
    str word = colon < 0 ? key : key.left(colon);
    // "tls:17" gives "tls" and goes on; "udp:3" and a "ctls:" key stop here.
    if (!(word == "tcp") && !(word == "tls")) return;
    log_message(log_category::sip, 7, "Connection from %s closed", format_arg_str(source.to_string()));
    // Has to match the text of `reg_source_key`. Bindings are filed under transport and peer
    // address with port, not under the connection's number.
    str index_key = str("%s:%s", format_arg_str(word), format_arg_str(source.to_string()));
    // The loop walks a copied list, because `remove_registration` takes entries out of the index
    // while it runs.
    for (const str& call_id : reg_call_ids_on(index_key)) {
        // `b` is used only for the log line: the removal below erases the binding it points to.
        if (const reg_instance* b = find_reg_instance(call_id))
            log_domain_message(log_category::reg, 5, static_cast<int32_t>(b->domain_id),
                               "Registration %s closed connection, removing it", format_arg_str(call_id));
        remove_registration(call_id);
    }
}

// Call it once per message: where the address differs, a second call would append a second
// received parameter.
void set_via_received(sip_message& message, const ip_adr& source) {
    // The top Via as the line pass recorded it: the list stays unbuilt.
    sip_via_view top = message.top_via();
    if (top.value.empty()) return;
    // Without brackets, also for IPv6, unlike the text for log lines.
    str received = ip_bytes_to_string(source.address, false);
    str host = split_host(str(top.sent_by.data(), static_cast<int>(top.sent_by.size())));
    // The common case, a sent-by written as the source's own text, needs no
    // parse; a host name never equals an address.
    bool needs_received =
        !(host == received) && (is_host_name(host) || !(parse_ip_address(host) == source.address));

    bool rport_asked = false;
    // An rport that already carries a value counts as asked too, and its value is replaced below.
    for_each_via_parameter(top.parameters, [&](std::string_view p) {
        if (via_parameter_name(p) == "rport") rport_asked = true;
    });
    str via;
    if (rport_asked) {
        // Room for the usual growth: "=65535" adds 6 characters and ";received=" with an IPv4
        // address at most 25, together 31. A longer IPv6 address may make the string grow again.
        via.reserve(static_cast<int>(top.value.size()) + 32);
        via.append(top.protocol.data(), static_cast<int>(top.protocol.size()));
        via += ' ';
        via.append(top.sent_by.data(), static_cast<int>(top.sent_by.size()));
        // Keeps the order of the parameters: ";rport;branch=x" from port 40000 becomes
        // ";rport=40000;branch=x".
        for_each_via_parameter(top.parameters, [&](std::string_view p) {
            if (via_parameter_name(p) == "rport") {
                via += str(";rport=%d", format_arg_int(source.port));
            } else {
                via += ';';
                via.append(p.data(), static_cast<int>(p.size()));
            }
        });
    } else if (needs_received) {
        // The sender did not ask for rport, yet an IPv4 source (4 address bytes) gets it when its
        // address differs from the sent-by; an IPv6 source gets received alone.
        via = str(top.value.data(), static_cast<int>(top.value.size()));
        if (source.address.length() == 4) via += str(";rport=%d", format_arg_int(source.port));
    }
    // The registrar's `nat_detected_for` takes a received parameter over UDP as a sign of NAT, so
    // writing it for a matching address would mark such bindings as behind NAT.
    if (needs_received) {
        via += str(";received=") + received;
        message.received = received;
    }
    // The pieces of `top` are only views, so the new text is built in its own string and the
    // message changed last. With neither condition met the Via stays as it came.
    if (rport_asked || needs_received) message.set_top_via(via);
}

bool callid_known(const sip_message& message) {
    if (find_reg_instance(message.call_id())) return true;
    const sip_receive_services& h = sip_receive_services_to_install();
    return h.port_holds_call_id && h.port_holds_call_id(message.call_id());
}

sip_uri contact_template_uri(const str& key) {
    sip_uri uri(str("sip"), str(), str("{x-pre-adr}"), str("{x-pre-port}"));
    int colon = key.find_char(':');
    // "udp:3" and a bare "udp" get no transport parameter; "tls:17" does. The braced words are
    // plain text at this point.
    if (!((colon < 0 ? key : key.left(colon)) == "udp")) uri.set_parameter(str("transport"), str("{x-pre-trans}"));
    return uri;
}
