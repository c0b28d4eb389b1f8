// The control half's listening ports, opened from the port settings.
//
// Each port setting holds a blank-separated list of elements, each a port
// alone ("5060": the IPv4 and/or IPv6 any address, by the process's IP
// switches) or an address and a port ("10.0.0.2:5070", "[::1]:5070").
// `expand_port_list` turns a list into listen entries "address/port".
//
// TCP: the seven TCP settings (web, secure web, LDAP, LDAPS, SIP over TCP
// and TLS, FTP) are reconciled with `listener_list` by `http_set_port`, at
// start, after a configuration restore and every 120 seconds, so a changed
// setting or a port that was busy takes effect without a restart.  A port
// that leaves its setting is logged and closed at once; connections accepted
// on it stay until their owners end them.
//
// UDP: the SNMP, TFTP, device syslog and SIP sockets are opened at start and
// after a configuration restore, each kind only when its setting's text
// changed since it was last applied.
//
// The main loop polls all of them and accepts connections into the web
// server's connection records, which take the listener's TLS flag and
// protocol type.  Everything here runs under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "core/str.h"
#include "net/ip_adr.h"
#include "net/tcp_socket.h"
#include "net/udp_socket.h"

// The protocol codes of accepted connections.  A listener's kind gives a
// connection its first code (web, ftp, ldap, sip); a web connection's first
// bytes decide between http, csta and tunnel, an FTP session opens ftp_data
// connections, and a WebSocket upgrade turns http into websocket.
enum class listener_protocol : int32_t {
    web = 0,  // not known yet: HTTP, CSTA or tunnel, told apart by the first bytes
    http = 1,
    csta = 2,
    ftp = 3,
    ftp_data = 4,
    ldap = 5,
    websocket = 6,
    sip = 7,
    tunnel = 8,
};

struct listener_entry {
    tcp_listener listener;
    bool tls = false;
    listener_protocol type = listener_protocol::web;

    int32_t port() const { return listener.port(); }
    str address() const { return listener.address(); }
    int fd() const { return listener.fd(); }
};

// The TCP listeners, new entries at the end.
std::list<listener_entry>& listener_list();
// The UDP sockets by kind; the SIP sockets by the index of their listen
// entry (the N of the connection key "udp:N").
std::list<udp_socket>& snmp_udp_sockets();
std::list<udp_socket>& tftp_udp_sockets();
std::list<udp_socket>& syslog_udp_sockets();
std::map<int32_t, udp_socket>& sip_udp_sockets();

// Reconciles every TCP port setting with listener_list and runs again after
// 120 seconds (control timer queue).
void http_set_port();
// Makes the listeners of one (tls, type) pair match a port list.
void http_set_port2(const str& text, bool tls, listener_protocol type);
// Appends the listen entries of a port list ("0.0.0.0/80", "[::]/80",
// "10.0.0.2/5070") to `out`.
void expand_port_list(const str& text, std::vector<str>& out);
// Address bytes and port of a listen entry; a port outside 1-65535 becomes
// 443 (tls) or 80, with a message.
ip_adr parse_listen_entry(const str& entry, bool tls);

void open_snmp_udp_port();
void open_tftp_udp_port();
void open_syslog_udp_port();
void open_sip_udp_ports();
// The receive buffer asked for each SIP UDP socket.  The system's default
// (some 200 KB, a few hundred small datagrams at their kernel size) fills
// in tens of milliseconds of a burst, and what overflows is lost unseen and
// comes back as a retransmission half a second later; with room for a
// burst the datagrams wait instead, their wait counts for load shedding,
// and the excess is answered 503.  The system caps it at net.core.rmem_max.
constexpr int sip_udp_receive_buffer = 4 << 20;

// The host, or host:port, under which a client at the destination reaches
// the web server (the port of the last web listener of the scheme, left out
// when it is the scheme's default or when no listener of the scheme is open).
str http_identity(const str& destination, bool https);
// True while a web listener of the scheme is open.
bool web_listener_open(bool https);
// The first port named by ip_http_port (ip_https_port); 80 (443) when none.
int32_t http_port_number();
int32_t https_port_number();

// Starts the tunnel client from the setting tunnel_server ("host:port",
// port 80 when missing or invalid); nothing without a host.
void apply_tunnel_server();
