// How the network layer reads system settings, and its process-wide
// switches.
//
// The settings registry belongs to the system layer above; it installs its
// reader here at start-up (`set_net_setting_reader`).  Until then every
// setting reads as the empty text.  The indexes are the registry's.
#pragma once

#include "core/str.h"

constexpr int setting_ip_http_port = 82;
constexpr int setting_ip_https_port = 83;
constexpr int setting_ip_sip_udp_port = 84;
constexpr int setting_ip_sip_tcp_port = 86;
constexpr int setting_ip_sip_tls_port = 87;
constexpr int setting_ip_snmp_port = 88;
constexpr int setting_ip_tftp_port = 90;
constexpr int setting_ip_ftp_port = 91;
constexpr int setting_ip_ldap_port = 92;
constexpr int setting_ip_ldaps_port = 93;
constexpr int setting_ip_routing_list = 95;
constexpr int setting_ip_dhcp_monitor = 98;
constexpr int setting_tos_sip = 258;
constexpr int setting_ip_syslog_port = 399;
constexpr int setting_dns_server = 405;
constexpr int setting_tunnel_server = 406;

// Installs the reader (null removes it).
void set_net_setting_reader(void (*reader)(int index, str& out));
// The text of a setting; empty without a reader.
str net_setting(int index);

// Whether a port given without an address opens on the IPv4 any address,
// the IPv6 any address, or both.  Set once at start-up from the command line
// and the IPv6 probe; both on until then.
extern bool net_ipv4_enabled;
extern bool net_ipv6_enabled;
