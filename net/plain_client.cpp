#include "net/plain_client.h"

#include "core/address_text.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "net/client_dns.h"
#include "net/client_map_poll.h"
#include "net/loop_wakeup.h"
#include "net/net_settings.h"
#include "net/refused_peers.h"

namespace {

tunnel_client_services installed_tunnel_services;

int32_t& plain_client_sequence() {
    static int32_t next = 1;
    return next;
}

template <class F>
void plain_client_log(int32_t domain, int level, F&& make_text) {
    log_domain_message_lazy(log_category::webclient, level, domain, make_text);
}

plain_client* plain_client_find(const str& key) {
    auto it = plain_clients().find(key);
    return it == plain_clients().end() ? nullptr : &it->second;
}

plain_client& plain_client_create(const str& key, int32_t domain_id, const str& host, int32_t port, bool tunnel) {
    plain_client& c = plain_clients()[key];
    c.key = key;
    c.domain_id = domain_id;
    c.host = host;
    c.address.port = port;
    c.tunnel = tunnel;
    return c;
}

void plain_client_arm(plain_client& c, callback_fn_str fn, int32_t seconds) {
    c.timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(seconds)), callback_argument(fn, c.key));
}

// A "{name}" or "{name/default}" placeholder becomes the value of `code`
// for the name "code" (its default when that is empty); other names stay.
str tunnel_expand_placeholders(const str& text, const str& code) {
    str out;
    int at = 0;
    while (at < text.length()) {
        int open = text.mid(at).find_char('{');
        if (open < 0) break;
        open += at;
        int close = text.mid(open).find_char('}');
        if (close < 0) break;
        close += open;
        str inside = text.substr(open + 1, close - open - 1);
        int slash = inside.find_char('/');
        str name = slash < 0 ? inside : inside.left(slash);
        out += text.substr(at, open - at);
        if (name == "code")
            out += !code.empty() ? code : (slash < 0 ? str() : inside.mid(slash + 1));
        else
            out += text.substr(open, close - open + 1);
        at = close + 1;
    }
    out += text.mid(at);
    return out;
}

}  // namespace

std::map<str, plain_client>& plain_clients() {
    static no_destroy<std::map<str, plain_client>> clients;
    return clients.value;
}

tunnel_client_services& tunnel_client_services_to_install() { return installed_tunnel_services; }

str tunnel_frame(int32_t type, const str& payload) {
    str out;
    out += static_cast<char>(type & 0xff);
    int32_t n = payload.length();
    out += static_cast<char>(n >> 16 & 0xff);
    out += static_cast<char>(n >> 8 & 0xff);
    out += static_cast<char>(n & 0xff);
    out += payload;
    return out;
}

bool parse_tunnel_frame(str& buffer, int32_t& type, str& payload) {
    if (buffer.length() <= 3) return false;
    int32_t n = buffer.at(1) << 16 | buffer.at(2) << 8 | buffer.at(3);
    if (buffer.length() < n + 4) return false;
    type = buffer.at(0);
    payload = buffer.substr(4, n);
    buffer = buffer.mid(n + 4);
    return true;
}

ip_adr tunnel_address(const str& bytes) {
    int n = bytes.length() == 18 ? 16 : 4;
    str address = bytes.left(n);
    while (address.length() < n) address += '\0';
    return ip_adr::from_bytes(address, bytes.at(n) << 8 | bytes.at(n + 1));
}

str tunnel_address_bytes(const ip_adr& address) {
    str out = address.address;
    out += static_cast<char>(address.port >> 8 & 0xff);
    out += static_cast<char>(address.port & 0xff);
    return out;
}

str tunnel_server_address() {
    for (const auto& [key, c] : plain_clients())
        if (c.tunnel) return c.address.address;
    return str();
}

str tunnel_request_text() {
    str server = net_setting(setting_tunnel_server);
    str code = installed_tunnel_services.installation_code ? installed_tunnel_services.installation_code() : str();
    str domain = tunnel_expand_placeholders(net_setting(setting_sys_adr), code);
    if (domain.empty()) domain = server;
    return str("GET / HTTP/1.1\r\nHost: %s\r\nTunnel-Domain: %s\r\n\r\n", format_arg_str(server),
               format_arg_str(domain));
}

void plain_client_send(int32_t domain_id, const str& host, int32_t port, const str& data, bool guarded) {
    if (host.empty()) {
        plain_client_log(domain_id, 2, [] { return str("Plain address is empty"); });
        return;
    }
    str duration = net_setting(setting_plain_client_duration);
    if (duration == "0") {
        str key(plain_client_sequence()++, 0);
        plain_client& c = plain_client_create(key, domain_id, host, port, false);
        c.guarded = guarded;
        c.send(data);
        plain_client_arm(c, plain_client::disconnect, plain_client_single_s);
        return;
    }
    str key("%s%s:%d", format_arg_cstr(guarded ? "guarded " : ""), format_arg_str(host), format_arg_int(port));
    plain_client* found = plain_client_find(key);
    plain_client& c = found ? *found : plain_client_create(key, domain_id, host, port, false);
    c.guarded = guarded;
    c.send(data);
    if (!duration.empty()) plain_client_arm(c, plain_client::disconnect, duration.to_int());
}

void plain_client::send(const str& data) {
    pending += data;
    if (!address.address.empty()) {
        if (!pending.empty()) socket.send(pending);
        pending.clear();
        return;
    }
    if (state == plain_client_state::resolving) return;
    if (is_host_name(host)) {
        state = plain_client_state::resolving;
        request_client_dns(host, str("pc ") + key, str("a"));
        return;
    }
    address.address = parse_ip_address(host);
    // Text that is no address would be read as the any address, which
    // reaches this host.
    if (address.address.length() != 4 && address.address.length() != 16) {
        address.address.clear();
        state = plain_client_state::failed;
        return;
    }
    connect();
}

void plain_client::connect() {
    if (guarded && is_refused_peer(address.address)) {
        plain_client_log(domain_id, 4, [&] {
            return str("%s: refused, it reaches %s", format_arg_str(key),
                       format_arg_str(ip_bytes_to_string(address.address, true)));
        });
        address.address.clear();
        pending.clear();
        state = plain_client_state::failed;
        return;
    }
    plain_client_log(domain_id, 7, [&] {
        return str("%s: Connect to %s:%d", format_arg_str(key), format_arg_str(host), format_arg_int(address.port));
    });
    state = plain_client_state::connecting;
    socket.connect(address, true);
    if (socket.is_open()) socket.set_keepalive(60, 10, 6);
    wake_control_loop();
}

void plain_client::on_dns_answer(const str& key, const str& record_type, const str& name, const str& answer) {
    plain_client* c = plain_client_find(key);
    if (!c || c->state != plain_client_state::resolving) return;
    if (record_type == "a") {
        if (answer.empty()) {
            request_client_dns(name, str("pc ") + key, str("aaaa"));
            return;
        }
        plain_client_log(c->domain_id, 7, [&] {
            return str("%s: DNS %s returned %s", format_arg_str(key), format_arg_cstr("A"), format_arg_str(answer));
        });
    } else if (record_type == "aaaa") {
        if (answer.empty()) {
            plain_client_log(c->domain_id, 3, [&] {
                return str("%s: DNS %s returned nothing", format_arg_str(key), format_arg_cstr("AAAA"));
            });
            c->state = plain_client_state::failed;
            return;
        }
        plain_client_log(c->domain_id, 7,
                         [&] { return str("%s: Connect to %s", format_arg_str(key), format_arg_str(answer)); });
    } else {
        return;
    }
    str bytes = parse_ip_address(answer);
    if (bytes.length() != 4 && bytes.length() != 16) {
        c->state = plain_client_state::failed;
        return;
    }
    c->address.address = bytes;
    c->connect();
}

void plain_client::on_connected() {
    state = plain_client_state::connected;
    send(str());
}

void plain_client::on_input(const str& data) {
    if (!tunnel) return;
    input += data;
    for (;;) {
        if (input.length() > 3) {
            int32_t announced = input.at(1) << 16 | input.at(2) << 8 | input.at(3);
            if (announced > tunnel_frame_limit) {
                log_message(log_category::webclient, 2, "%s: Tunnel frame of %d bytes is too long",
                            format_arg_str(key), format_arg_int(announced));
                on_lost_connection();
                return;
            }
        }
        int32_t type = 0;
        str payload;
        if (!parse_tunnel_frame(input, type, payload)) return;
        if ((type == 4 || type == 5) && installed_tunnel_services.accept_tunnelled_connection)
            installed_tunnel_services.accept_tunnelled_connection(key, type, payload, clock_ns());
        // The acceptance may have restarted the tunnel.
        if (state != plain_client_state::connected) return;
    }
}

void plain_client::on_lost_connection() {
    plain_client_log(domain_id, 2, [&] { return str("%s: Lost TCP connection", format_arg_str(key)); });
    socket.release();
    input.clear();
    if (tunnel) {
        state = plain_client_state::idle;
        plain_client_arm(*this, refresh, tunnel_refresh_s);
    } else {
        state = plain_client_state::failed;
    }
}

void plain_client::disconnect(const str& key) {
    auto it = plain_clients().find(key);
    if (it == plain_clients().end()) return;
    log_message(log_category::webclient, 6, "Disconnecting plain client %s", format_arg_str(key));
    plain_clients().erase(it);
}

void plain_client::refresh(const str& key) {
    plain_client* c = plain_client_find(key);
    if (!c) return;
    // A connection whose socket failed on a write has no descriptor left to
    // report its end: it is connected again like a lost one.
    if (c->state == plain_client_state::connected && c->socket.is_open()) {
        c->send(tunnel_frame(4, str()));
    } else {
        c->address.address.clear();
        c->pending.clear();
        c->state = plain_client_state::idle;
        c->send(tunnel_request_text());
    }
    plain_client_arm(*c, refresh, tunnel_refresh_s);
}

void start_tunnel_client(const str& host, int32_t port) {
    if (host.empty()) {
        log_message(log_category::webclient, 2, "Tunnel: Address is empty");
        return;
    }
    str key("%s:%d", format_arg_str(host), format_arg_int(port));
    // A tunnel to another server is no longer wanted: it goes for good
    // instead of reconnecting to the old server at every refresh.
    for (auto it = plain_clients().begin(); it != plain_clients().end();) {
        if (it->second.tunnel && !(it->first == key)) {
            it = plain_clients().erase(it);
            continue;
        }
        if (it->second.tunnel) it->second.on_lost_connection();
        ++it;
    }
    str text = tunnel_request_text();
    plain_client* found = plain_client_find(key);
    plain_client& c = found ? *found : plain_client_create(key, 0, host, port, true);
    c.send(text);
    plain_client_arm(c, plain_client::refresh, tunnel_refresh_s);
}

void tunnel_send(const str& key, const ip_adr& peer, const str& data) {
    plain_client* c = plain_client_find(key);
    if (!c) return;
    str address = peer.address;
    address += static_cast<char>(peer.port >> 8 & 0xff);
    address += static_cast<char>(peer.port & 0xff);
    c->send(tunnel_frame(1, tunnel_frame(3, address) + tunnel_frame(1, data)));
}

void plain_client::on_writable() {
    if (state == plain_client_state::connecting) {
        if (socket.is_connecting() && !socket.finish_connect()) return;
        on_connected();
        return;
    }
    socket.send(str());
}

void plain_client::on_readable() {
    str data = socket.receive();
    if (data.empty()) {
        if (socket.failed() || !socket.is_open()) on_lost_connection();
        return;
    }
    on_input(data);
}

void plain_client_poll_fill(poll_set& set) { client_map_poll_fill(set, plain_clients()); }

void plain_client_poll_serve(poll_set& set) {
    client_map_poll_serve(set, plain_clients(),
                          [](const plain_client& c) { return c.state == plain_client_state::failed; });
}

void name_plain_client_callbacks() {
    register_callback_name(plain_client::refresh, "plain_client::refresh");
    register_callback_name(plain_client::disconnect, "plain_client::disconnect");
}
