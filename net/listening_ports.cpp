#include "net/listening_ports.h"

#include "core/callback.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/timer.h"
#include "net/host_address.h"
#include "net/net_settings.h"
#include "net/plain_client.h"

namespace {

// The TCP port settings in the order in which they are reconciled.
struct tcp_port_kind {
    int setting;
    bool tls;
    listener_protocol type;
};
constexpr tcp_port_kind tcp_port_kinds[] = {
    {setting_ip_http_port, false, listener_protocol::web},    {setting_ip_https_port, true, listener_protocol::web},
    {setting_ip_ldap_port, false, listener_protocol::ldap},   {setting_ip_ldaps_port, true, listener_protocol::ldap},
    {setting_ip_sip_tcp_port, false, listener_protocol::sip}, {setting_ip_sip_tls_port, true, listener_protocol::sip},
    {setting_ip_ftp_port, false, listener_protocol::ftp},
};
static_assert(sizeof tcp_port_kinds / sizeof tcp_port_kinds[0] == 7);
static_assert(tcp_port_kinds[0].setting == setting_ip_http_port && tcp_port_kinds[1].setting == setting_ip_https_port &&
                  tcp_port_kinds[2].setting == setting_ip_ldap_port,
              "http_set_port tests rows 0 to 2 by position");

// The UDP socket kinds: their setting, fall-back port and message name.
enum class udp_kind { snmp, tftp, syslog, sip };
struct udp_port_kind {
    udp_kind kind;
    int setting;
    int32_t fallback;
    const char* name;
};
constexpr udp_port_kind udp_port_kinds[] = {
    {udp_kind::snmp, setting_ip_snmp_port, 161, "SNMP"},
    {udp_kind::tftp, setting_ip_tftp_port, 69, "TFTP"},
    {udp_kind::syslog, setting_ip_syslog_port, 514, "SYSLOG"},
    {udp_kind::sip, setting_ip_sip_udp_port, 5060, "SIP"},
};
constexpr int udp_kind_count = sizeof udp_port_kinds / sizeof udp_port_kinds[0];
static_assert(udp_kind_count == 4 && udp_port_kinds[3].kind == udp_kind::sip, "rows in the order of udp_kind");

// The multicast group of SIP servers (RFC 3261, 224.0.1.75).
const char* const sip_multicast_group = "224.0.1.75";
constexpr int32_t sip_default_port = 5060;
constexpr int64_t http_set_port_interval_s = 120;

struct port_state {
    std::list<listener_entry> listeners;
    std::list<udp_socket> snmp;
    std::list<udp_socket> tftp;
    std::list<udp_socket> syslog;
    std::map<int32_t, udp_socket> sip;
    str applied[udp_kind_count];  // setting text last applied per UDP kind
    timeout recheck;
    bool callback_named = false;
};
port_state& ports() {
    static no_destroy<port_state> s;
    return s.value;
}

// The port of a listen entry, or the fall-back with the kind's message.
int32_t entry_port(const str& entry, int32_t fallback, const char* name) {
    int slash = entry.find_char('/');
    int32_t port = slash < 0 ? 0 : entry.mid(slash + 1).to_int();
    if (port > 0 && port <= 65535) return port;
    log_message(log_category::general, 0, "%s: Port number %d is invalid, taking %d instead", format_arg_cstr(name),
                format_arg_int(port), format_arg_int(fallback));
    return fallback;
}

str entry_address_text(const str& entry) {
    int slash = entry.find_char('/');
    return slash < 0 ? entry : entry.left(slash);
}

// The list of a kind other than SIP (whose sockets are kept by index).
std::list<udp_socket>* udp_list(udp_kind kind) {
    switch (kind) {
        case udp_kind::snmp:
            return &ports().snmp;
        case udp_kind::tftp:
            return &ports().tftp;
        case udp_kind::syslog:
            return &ports().syslog;
        case udp_kind::sip:
            return nullptr;
    }
    return nullptr;
}

void open_udp_kind(const udp_port_kind& k) {
    port_state& s = ports();
    str text = net_setting(k.setting);
    str& applied = s.applied[static_cast<int>(k.kind)];
    if (text == applied) return;
    applied = text;
    std::list<udp_socket>* list = udp_list(k.kind);
    bool sip = list == nullptr;
    if (sip)
        s.sip.clear();
    else
        list->clear();
    std::vector<str> entries;
    expand_port_list(text, entries);
    int32_t index = 0;
    for (const str& entry : entries) {
        str address = parse_ip_address(entry_address_text(entry));
        int32_t port = entry_port(entry, k.fallback, k.name);
        udp_socket& socket = sip ? s.sip[index] : list->emplace_back();
        if (!socket.open(port, address, true))
            log_message(log_category::general, 0, "Could not open UDP port %d for %s", format_arg_int(port),
                        format_arg_cstr(k.name));
        if (sip && socket.fd() >= 0) {
            socket.set_tos(net_setting(setting_tos_sip));
            socket.set_receive_buffer(sip_udp_receive_buffer);
            if (port == sip_default_port && net_setting(setting_ip_dhcp_monitor) == "67" && address.length() == 4)
                socket.join_multicast(parse_ip_address(str(sip_multicast_group)), address);
        }
        if (socket.fd() < 0) {
            if (sip)
                s.sip.erase(index);
            else
                list->pop_back();
        }
        if (sip) ++index;
    }
}

const udp_port_kind& udp_port(udp_kind kind) { return udp_port_kinds[static_cast<int>(kind)]; }

bool same_place(const listener_entry& e, const ip_adr& a) { return e.port() == a.port && e.address() == a.address; }

int32_t first_port_number(int setting, int32_t fallback) { return first_listed_port(net_setting(setting), fallback); }

}  // namespace

std::list<listener_entry>& listener_list() { return ports().listeners; }
std::list<udp_socket>& snmp_udp_sockets() { return ports().snmp; }
std::list<udp_socket>& tftp_udp_sockets() { return ports().tftp; }
std::list<udp_socket>& syslog_udp_sockets() { return ports().syslog; }
std::map<int32_t, udp_socket>& sip_udp_sockets() { return ports().sip; }

void expand_port_list(const str& text, std::vector<str>& out) {
    for (int k = 0;; ++k) {
        str element = text.field(k, ' ');
        if (element.empty()) break;
        str port = split_port(element);
        if (port.empty() && element.find_char(':') < 0) {
            if (net_ipv4_enabled) out.push_back(str("0.0.0.0/%s", format_arg_str(element)));
            if (net_ipv6_enabled) out.push_back(str("[::]/%s", format_arg_str(element)));
        } else {
            out.push_back(str("%s/%s", format_arg_str(split_host(element)), format_arg_str(port)));
        }
    }
}

ip_adr parse_listen_entry(const str& entry, bool tls) {
    return ip_adr::from_bytes(parse_ip_address(entry_address_text(entry)), entry_port(entry, tls ? 443 : 80, "HTTP"));
}

void http_set_port2(const str& text, bool tls, listener_protocol type) {
    std::vector<str> entries;
    expand_port_list(text, entries);
    std::list<listener_entry>& list = ports().listeners;
    for (auto it = list.begin(); it != list.end();) {
        bool wanted = it->type != type || it->tls != tls;
        for (size_t i = 0; i < entries.size() && !wanted; ++i)
            wanted = same_place(*it, parse_listen_entry(entries[i], tls));
        if (wanted) {
            ++it;
            continue;
        }
        log_message(log_category::general, 0, "Removing TCP port %d", format_arg_int(it->port()));
        it->listener.close();
        it = list.erase(it);
    }
    for (const str& entry : entries) {
        ip_adr a = parse_listen_entry(entry, tls);
        bool present = false;
        for (const listener_entry& e : list)
            if (e.type == type && e.tls == tls && same_place(e, a)) present = true;
        if (present) continue;
        ctrl_run_mutex.must_own("http_set_port2", 1);
        listener_entry& e = list.emplace_back();
        e.tls = tls;
        e.type = type;
        e.listener.create();
        if (!e.listener.listen(a.port, a.address, tls))
            log_message(log_category::general, 0, "Could not open TCP port %d", format_arg_int(a.port));
        // The most the kernel allows: clients that open a connection per
        // request, a page's parallel requests or a burst of new connections
        // while the loop is busy overflowed a backlog of 10, and then of
        // 128, and each SYN the kernel dropped waited a second for its
        // retransmission.
        e.listener.set_backlog(kernel_listen_backlog());
        if (e.fd() < 0) list.pop_back();
    }
}

void http_set_port() {
    ctrl_run_mutex.must_own("http_set_port", 1);
    port_state& s = ports();
    if (!s.callback_named) {
        register_callback_name(http_set_port, "http_set_port");
        s.callback_named = true;
    }
    constexpr size_t n = sizeof tcp_port_kinds / sizeof tcp_port_kinds[0];
    str texts[n];
    for (size_t i = 0; i < n; ++i) texts[i] = net_setting(tcp_port_kinds[i].setting);
    // Rows 0 and 1 are the web ports, row 2 the LDAP port.
    if (texts[0].empty() && texts[1].empty())
        log_message(log_category::general, 0, "Web access(HTTP/HTTPS) to the PBX is not available");
    if (texts[2].empty()) log_message(log_category::general, 1, "LDAP to the PBX is not available");
    for (size_t i = 0; i < n; ++i) http_set_port2(texts[i], tcp_port_kinds[i].tls, tcp_port_kinds[i].type);
    s.recheck.callback(http_thread_queue, s_to_ns(http_set_port_interval_s), callback_argument(http_set_port));
}

void open_snmp_udp_port() { open_udp_kind(udp_port(udp_kind::snmp)); }
void open_tftp_udp_port() { open_udp_kind(udp_port(udp_kind::tftp)); }
void open_syslog_udp_port() { open_udp_kind(udp_port(udp_kind::syslog)); }
void open_sip_udp_ports() { open_udp_kind(udp_port(udp_kind::sip)); }

str http_identity(const str& destination, bool https) {
    ctrl_run_mutex.must_own("http_identity", 1);
    int32_t default_port = https ? 443 : 80;
    int32_t port = 0;
    for (const listener_entry& e : ports().listeners)
        if (e.type == listener_protocol::web && e.tls == https) port = e.port();
    str host = get_ip_adr(destination);
    str text = host.empty() ? str("localhost") : ip_bytes_to_string(host, true);
    if (port != 0 && port != default_port) text += str(":%d", format_arg_int(port));
    return text;
}

bool web_listener_open(bool https) {
    ctrl_run_mutex.must_own("web_listener_open", 1);
    for (const listener_entry& e : ports().listeners)
        if (e.type == listener_protocol::web && e.tls == https) return true;
    return false;
}

int32_t http_port_number() { return first_port_number(setting_ip_http_port, 80); }
int32_t https_port_number() { return first_port_number(setting_ip_https_port, 443); }

void apply_tunnel_server() {
    str text = net_setting(setting_tunnel_server);
    if (text.empty()) return;
    str host = split_host(text);
    if (host.empty()) return;
    int32_t port = split_port(text).to_int();
    if (port <= 0 || port > 65535) port = 80;
    start_tunnel_client(host, port);
}
