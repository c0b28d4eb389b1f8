// HTTP credentials of requests that have no web session: Digest and Basic
// checked against a device's entry in "macs", an extension's web password
// and a domain's provisioning password; the 401 challenges with their
// single-use Digest nonces; the trusted SOAP clients.
//
// Every challenge counts as a failed authentication of the peer (16 points
// for a host that names no domain, 4 for a domain's host, towards the
// automatic blacklist); every success whitelists the peer's address and
// port for `session_timeout` seconds.  A Digest nonce serves one attempt
// and at most 8 seconds (`challenge_map`, entries removed by their timer).
// A failed Basic check of an account holds the connection's output back
// for 5 seconds, so the caller's 401 reaches the client that much later.
// Passwords are compared in constant time and never logged.
//
// Main thread and control timer thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "core/timer.h"

struct http_request;

constexpr int32_t digest_nonce_lifetime_s = 8;
constexpr int32_t failed_login_slowdown_s = 5;

struct digest_challenge {
    str opaque;
    uint32_t count = 0;  // a response needs a nonce count above it
    timeout expiry_timer;
};

std::map<str, digest_challenge>& challenge_map();

// True when the Authorization value holds valid credentials; `request` is
// the request text (method and URI are its first two words).  On success
// the account and domain are set, and `device` tells that a "macs" entry
// matched.
bool check_digest(http_request& connection, const str& request, const str& authorization, int32_t& account,
                  int32_t& domain, bool& device);
// Counts the failure of the peer with `score` points and sends a 401 with
// a Digest (with a new nonce) or a Basic challenge of the realm.
void send_challenge(http_request& connection, const str& realm, int32_t score, bool digest);
// Timer callback "http_request::expire_challenge".
void expire_challenge(const str& nonce);
// 4 when the host names a domain other than the one of "localhost", else 16.
int32_t get_dos_score(const str& host);
// Whether a SOAP or JSON client is trusted: the Basic credentials equal an
// entry of `soap_trusted_ip`, or the peer lies in one of its networks.
bool soap_client_trusted(const str& peer_address, const str& authorization);
