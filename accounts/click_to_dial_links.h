// Links back into the web interface that mails, provisioning and pages
// hand out: the base URL of a domain's web pages and the click-to-dial
// link that starts a call from an account.
//
// The base is the setting `c2d_root` when set (used as it stands; "-" makes
// click-to-dial links relative), else the scheme, host and port that
// `domain_https_host` chooses, else the address by which the system reaches
// the internet, over HTTP (HTTPS when only HTTPS listens).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// "https://host" for https with port 443 or none, "http://host" for http
// with port 80 or none, else "scheme://host:port".
str format_base_url(const str& scheme, const str& host, const str& port);
// The base URL of the domain's web interface, without a trailing "/".
str domain_base_url(int32_t domain);
// The same for a link handed out with a credential (an app password, a
// login token): over HTTPS whenever an HTTPS port is open, so that an app
// following it never sends the credential in clear.  `c2d_root` is used as
// it stands.
str domain_credential_base_url(int32_t domain);
// The page "remote_call.htm" with the account's "name@domain" as "user" and
// the destination as "dest", both percent-encoded.
str click_to_dial_link(int32_t account, const str& destination);
