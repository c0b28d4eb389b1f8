// Where a generated file tells a device to find the system again: the
// provisioning host of a domain, the SIP listener for each transport, the
// SIP proxy of the domain's network rules, and absolute URLs of files in
// the scheme the device itself used.  Also the filter that drops repeated
// parameter lines of key-value files ("name = value", the first one wins),
// keeping the secret ranges in step.  Control half, under
// `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"
#include "provisioning/device_parameters.h"
#include "provisioning/template_text.h"

// The host name or address that devices of the domain use (`address`: the
// device's address bytes); also what calls hand out as the system's own.
str provisioning_host(int32_t domain, const str& address);
// The SIP listener that a device at `address` should use, from the
// listener setting (ip_sip_udp_port, ip_sip_tcp_port, ip_sip_tls_port).
ip_adr sip_listen_address(int setting, const str& address);
// "tls", "tcp", anything else for UDP.
ip_adr sip_listen_address_for_transport(const str& transport, const str& address);
// True when one of the domain's prov_proxy rules ("network/prefix/host[:port]
// [/transport]") covers the device; otherwise only the transport is set
// from the account's, the domain's or the system's siptrans.
bool select_sip_proxy(int32_t domain, int32_t account, const str& address, str& host, str& port, str& transport);
// The absolute URL of `path` (no leading '/'): in the scheme of the
// device's HTTP request, or for TFTP and FTP the listener's scheme with
// the port always written.
str provisioning_url(int32_t domain, const device_parameters& parameters, const str& path, bool secure);
// The text without the lines that set a parameter already set earlier.
str filter_duplicate_parameters(int32_t domain, const str& text, secret_ranges& secrets);
