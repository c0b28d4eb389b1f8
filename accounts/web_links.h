// The scheme, host and port under which a domain's web pages are reached,
// as the settings provision_domain_name, http_tls_web and sys_adr, the
// domain's name, its certificates and the web listeners decide.  The
// web server's HTTPS redirects and the links of other parts use it.
//
// Hazards: control half only, under `ctrl_run_mutex` (asserted).
#pragma once

#include <cstdint>

#include "core/str.h"

// "https" when http_tls_web is "true", "http" when "false", else "https"
// exactly when a "domain" certificate covers the host.  The port becomes
// empty when a web listener of the scheme uses its standard port, else the
// port of the first such listener (kept when there is none).
void use_https_scheme(const str& host, str& scheme, str& port);
// The port part of use_https_scheme for the scheme given.
void use_listener_port(bool https, str& port);
// True when a host name was chosen for the domain's links (the outputs are
// then set); false leaves them as they were.
bool domain_https_host(int32_t domain, str& scheme, str& host, str& port);
