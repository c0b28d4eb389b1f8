/*
 * Keeps outgoing TCP and TLS connections in one multimap and carries SIP packets over them. A
 * packet enters through send_via_sip_connection, which finds or opens a connection and queues it;
 * the first writable event in sip_client_poll_serve completes the set-up and flushes the queue.
 * Incoming bytes go through on_input, which decrypts them when needed, to receive, which cuts and
 * posts messages. Errors while opening, reading or cutting just set the closed flag, and the entry
 * is erased at the end of the poll pass, so references into the map stay valid until then.
 */
#include "sip/sip_client.h"

#include <vector>

#include "channel/sip_handover.h"
#include "core/format.h"
#include "core/log.h"
#include "core/message_framing.h"
#include "core/no_destroy.h"
#include "crypto/tls_services.h"
#include "net/host_address.h"
#include "sip/packet_log.h"
#include "sip/sip_transmit.h"

namespace {

// Appends the port as two bytes, high byte first: port 5061 is 0x13c5 and adds 0x13 and 0xc5.
// Connections with equal keys share a destination and differ by domain.
str sip_client_destination_key(const ip_adr& destination) {
    str key = destination.address;
    key += static_cast<char>(destination.port >> 8 & 0xff);
    key += static_cast<char>(destination.port & 0xff);
    return key;
}

const char* sip_client_kind(bool secure) { return secure ? "TLS" : "TCP"; }

// The format must take two strings, the kind and then the peer.
void sip_client_log(int level, const char* format_text, bool secure, const ip_adr& peer) {
    log_message(log_category::sip, level, format_text, format_arg_cstr(sip_client_kind(secure)),
                format_arg_str(peer.to_string()));
}

}  // namespace

std::multimap<str, sip_client_connection>& sip_client_connections() {
    static no_destroy<std::multimap<str, sip_client_connection>> connections;
    return connections.value;
}

str sip_client_connection::key() const {
    return str("%s:%s", format_arg_cstr(secure ? "ctls" : "ctcp"), format_arg_str(socket.peer_address().to_string()));
}

// Equal keys keep their insertion order in a multimap, so an empty domain name gets the oldest
// connection to the destination.
sip_client_connection* find_sip_client(const ip_adr& destination, const str& domain_name) {
    auto range = sip_client_connections().equal_range(sip_client_destination_key(destination));
    for (auto it = range.first; it != range.second; ++it)
        if (domain_name.empty() || it->second.domain == domain_name) return &it->second;
    return nullptr;
}

sip_client_connection& sip_client_connection::connect(const ip_adr& destination, bool secure, const str& server_name,
                                                      const str& domain_name, const str& trunk) {
    sip_client_log(8, "Connect to %s:%s", secure, destination);
    str key = sip_client_destination_key(destination);
    sip_client_connection* c = nullptr;
    auto range = sip_client_connections().equal_range(key);
    // Here an empty domain matches just an entry with an empty domain, unlike in find_sip_client.
    // An entry that fits is opened again in place, which keeps one entry per destination and
    // domain.
    for (auto it = range.first; it != range.second && !c; ++it)
        if (it->second.domain == domain_name) c = &it->second;
    if (!c) c = &sip_client_connections().emplace(key, sip_client_connection())->second;
    c->open(destination, secure, server_name, domain_name, trunk);
    return *c;
}

void sip_client_connection::open(const ip_adr& to, bool secure_connection, const str& name, const str& domain_name,
                                 const str& trunk) {
    destination = to;
    socket.connect(to, true);
    secure = secure_connection;
    server_name = name;
    domain = domain_name;
    if (!trunk.empty()) trunks.insert(trunk);
    if (!socket.is_open()) {
        sip_client_log(5, "Connect to %s:%s failed", secure, to);
        // The entry stays in the map, because connect still returns a reference to it and the
        // caller queues a packet there. The next sip_client_poll_serve erases both.
        closed = true;
        return;
    }
    sip_client_log(8, "Connect to %s:%s done", secure, to);
}

void sip_client_connection::create(int32_t domain_id, int32_t index, const str& items, const str& media_port) {
    // Queued even when connected, since send_sip_client writes the queue from the front and so
    // keeps the order.
    queue.push_back({domain_id, index, items, media_port});
    if (connected) send_sip_client(*this);
}

void send_sip_client(sip_client_connection& c) {
    if (!c.connected) {
        // The first writable event after the connect (also for one that
        // failed: its writes fail and the next read closes it).
        if (c.socket.is_connecting()) c.socket.finish_connect();
        ip_adr peer = c.socket.peer_address();
        sip_client_log(8, "Check connected to %s:%s", c.secure, peer);
        sip_client_log(8, "Connected to %s:%s", c.secure, peer);
        // Set before the TLS handshake has run: it stands for the TCP connect and makes this
        // set-up happen once.
        c.connected = true;
        if (c.secure) {
            // The session is configured in full before start_client, so that the handshake runs
            // with peer verification, server name and domain in place.
            c.session.reset();
            set_tls_parameters(c.session);
            c.session.set_log_prefix(str("SIP %s", format_arg_str(peer.to_string())));
            c.session.set_verify_peer(true);
            c.session.set_server_name(c.server_name);
            c.session.set_domain(c.domain);
            c.session.start_client();
        }
    }
    // With no packet waiting, the empty sends still move out what the session and the socket hold,
    // such as the first handshake records.
    if (c.queue.empty()) {
        if (c.secure) {
            str records = c.session.send(str());
            if (!records.empty()) c.socket.send(records);
        }
        c.socket.send(str());
        return;
    }
    for (const queued_sip_packet& p : c.queue) {
        ip_adr peer = c.socket.peer_address();
        ip_adr local = c.socket.local_address();
        // The address to announce depends on the peer, so it is worked out here, once the socket
        // that sends is known; the port stays that of the socket.
        local.address = get_ip_replacement(peer.address, local);
        str method;
        str packet = prepare_sip_tx(p.items, local, p.media_port, str(c.secure ? "tls" : "tcp"), method);
        if (c.secure)
            c.socket.send(c.session.send(packet));
        else
            c.socket.send(packet);
        // Logs the readable packet, not the encrypted records.
        log_sip_packet(p.domain_id, p.index, sip_log_text(c.secure, packet), method, "Tx", local, peer);
    }
    c.queue.clear();
}

void sip_client_connection::on_input() {
    str data = socket.receive();
    if (data.empty()) {
        // An empty read alone does not mean the end: the connection counts as closed when the
        // socket has failed or is no longer open.
        if (socket.failed() || !socket.is_open()) closed = true;
        return;
    }
    if (secure) {
        // Part of a TLS record may yield no text yet. The session can still owe the peer records,
        // as during the handshake, so they are fetched and sent at once.
        input += session.receive(data);
        str records = session.send(str());
        if (!records.empty()) socket.send(records);
    } else {
        input += data;
    }
    receive();
}

void sip_client_connection::receive() {
    while (!input.empty() && !closed) {
        // Skips blanks and line ends between messages: for an input of two CR LF pairs, start
        // reaches 4, the input becomes empty and the loop ends.
        int start = 0;
        while (start < input.length() && (input.at(start) == ' ' || input.at(start) == '\r' || input.at(start) == '\n'))
            ++start;
        if (start > 0) input = input.mid(start);
        if (input.empty()) return;
        bool bad_length = false;
        str m = message_complete(input, 1, &bad_length);
        if (m.empty()) {
            // An incomplete message stays in the input until more bytes arrive. Exactly 65536
            // bytes still wait; one more closes the connection.
            if (bad_length || input.length() > sip_client_input_limit) {
                log_message(log_category::sip, 4, "SIP connection to %s closed: no message end in %d bytes",
                            format_arg_str(socket.peer_address().to_string()), format_arg_int(input.length()));
                socket.release();
                closed = true;
            }
            return;
        }
        // Cuts off the message and whatever precedes it; the rest, perhaps the start of another
        // message, is handled by the next round.
        input = input.mid(message_start(input) + m.length());
        ip_adr peer = socket.peer_address();
        ip_adr local = socket.local_address();
        str transport(secure ? "tls" : "tcp");
        // The trunk is named when there is no doubt about it. With none or several, the packet is
        // posted with an empty trunk name.
        if (trunks.size() == 1) {
            post_sip_packet(key(), m, peer, local, transport, *trunks.begin());
            continue;
        }
        if (trunks.size() > 1)
            log_message(log_category::sip, 7, "Received SIP packet on connection to %s with %d trunks",
                        format_arg_str(peer.to_string()), format_arg_int(static_cast<int32_t>(trunks.size())));
        post_sip_packet(key(), m, peer, local, transport, str());
    }
}

// Keys are collected first, since erasing inside the loop would invalidate its iterator. A key
// collected twice does no harm: the second erase finds nothing.
void sip_client_connection::disconnect(const str& trunk) {
    std::vector<str> destinations;
    for (auto& [key, c] : sip_client_connections()) {
        if (c.trunks.count(trunk) == 0) continue;
        sip_client_log(8, "Disconnect SIP client %s:%s", c.secure, c.destination);
        destinations.push_back(key);
    }
    for (const str& key : destinations) sip_client_connections().erase(key);
}

bool send_via_sip_connection(int32_t domain_id, int32_t index, const ip_adr& destination, bool secure,
                             const str& target_host, const str& domain_name, const str& connection_name,
                             const str& items, const str& media_port) {
    sip_client_connection* c = find_sip_client(destination, domain_name);
    bool started = c == nullptr;
    if (started) c = &sip_client_connection::connect(destination, secure, target_host, domain_name, connection_name);
    // On a new connection this just queues, because connected is still false; the packet leaves on
    // the first writable event.
    c->create(domain_id, index, items, media_port);
    return started;
}

void sip_client_poll_fill(poll_set& set) {
    for (auto& [key, c] : sip_client_connections())
        if (c.fd() >= 0) set.add(c.fd(), c.wants_read(), c.wants_write());
}

void sip_client_poll_serve(poll_set& set) {
    std::vector<std::pair<str, str>> closed;
    for (auto& [key, c] : sip_client_connections()) {
        int fd = c.fd();
        if (fd >= 0) {
            // Read readiness is taken before writing, and the descriptor is compared afterwards,
            // so input is not read from a socket that the write has closed or replaced.
            bool readable = set.readable(fd);
            if (set.writable(fd)) send_sip_client(c);
            if (readable && c.fd() == fd) c.on_input();
        }
        if (c.is_closed() || (c.socket.failed() && c.fd() < 0)) closed.emplace_back(key, c.domain);
    }
    for (const auto& [key, domain] : closed) {
        // The key alone could name connections of other domains, so the domain picks the entry.
        // The loop must stop after the erase, as the iterator is no longer valid.
        auto range = sip_client_connections().equal_range(key);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.domain == domain) {
                sip_client_connections().erase(it);
                break;
            }
    }
}
