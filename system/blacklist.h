// Automatic blacklisting: peers that misbehave are blacklisted without an
// administrator.
//
// Three kinds of misbehaviour are counted, in memory only:
//  - failed authentications: credentials checked and found wrong (and, on
//    SIP over UDP, requests other than REGISTER from peers on no list),
//    reported with a weight (16 units make one attempt of the setting
//    blacklist_attempts).  A request that a logged-in session may not make,
//    a connection and a challenge that a phone answers are none.  Per
//    address, whatever the port: a peer
//    that takes a new source port for every try is one peer.  When the
//    weighted count reaches 16 x blacklist_attempts within blacklist_period
//    ms of the address's first report, the whole address is blacklisted for
//    blacklist_expires seconds: the entry sits in the list of the reporting
//    transport and covers every transport (system/ipfilter.h).  The first
//    report of an address is never tested against the threshold.
//  - digest answers that did not prove the password, per address over the
//    long window: blacklist_guess_attempts of them within
//    blacklist_guess_period seconds of the address's first one blacklist it
//    the same way, so that guessing slower than the short period allows is
//    stopped too.  0 attempts switches this count off.
//  - new TCP connections (SIP over TCP or TLS, and HTTP), counted per
//    address; a count that reaches blacklist_conthres blacklists the
//    address.  The count is dropped blacklist_contdur seconds after the last
//    counted connection (a sliding window); a connection that proves to be
//    no unsuccessful one (it showed valid credentials or a session, or its
//    request needed none) takes its own weight back, and only its own: the
//    address's connections that showed nothing still count.
// A blacklisting becomes an automatic blacklisting entry of the IP access
// filter (system/ipfilter.h), an APP level 4 line that names the address
// (IPv6 in brackets) and a system notice of the kind email_blacklist_ip.
// Addresses that the filter lists in either way, and the any addresses,
// are never blacklisted by failures; but on HTTP only the whole address
// counts as listed: the address-and-port admission of a web login vouches
// for the account that logged in, so guesses at others from the address
// still blacklist it, and that ends the address's admissions.
//
// Ageing: the failure list holds the keys in the order of their first
// report; every report first drops the items blacklist_period ms old or
// older and their counters.  An item can outlive its counter (the filter
// drops counters when it adds an entry, except when it admits a dialog's
// peer or a web login, and a proven digest answer drops the counter of its
// address); when it ages out it drops whatever counter its key has by
// then.  A correct web login forgives only the failed logins of its own
// account, which the counter keeps apart for up to
// `blacklist_identity_limit` accounts.  The guess counts age the same way over
// their own period; a whitelisting does not drop them, so a peer that
// registers one account of its own cannot reset its count of guesses at
// the others.
//
// Bounds: at most `blacklist_failure_limit` failure counters (and list
// items), as many guess counts, and `blacklist_connection_limit`
// connection counts per transport;
// a new key beyond them drops the oldest, with one GENERAL line per
// structure for the life of the process.  So a flood of distinct sources
// costs bounded memory; the price is that such a flood can push an older
// counter out before it reaches its threshold.
//
// Everything runs in the control half under ctrl_run_mutex (the reporting
// callers on the main thread, the reset timers on the control timer
// thread).  Settings are read at each use.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "net/ip_adr.h"
#include "system/ipfilter.h"

constexpr int32_t blacklist_failure_limit = 100000;
// Accounts whose part of one address's failure count is kept apart.
constexpr size_t blacklist_identity_limit = 16;
constexpr int32_t blacklist_connection_limit = 100000;

// One failed attempt (or unlisted request) of the peer at scheduler time
// `now` (ns).  `description` "SIP" says that `message` is the text of the
// SIP message that failed (the entry's comment then becomes "METHOD
// user@host" of it, or "STATUS user@host" for a response); any other text
// is the comment itself.  `message` (may be empty) is the detail of the log
// line and the notice's attachment.  `identity` (may be empty) names the
// account a failed login was for, in lower case: a later success of that
// account forgives this weight (blacklist_forgive).
void report_failed_authentication(uint64_t now, const ip_adr& address, int32_t weight, ipfilter_transport transport,
                                  const str& description, const str& message, const str& identity = str());
// One digest answer of the peer that did not prove the password, at
// scheduler time `now` (ns); `description` (such as "REGISTER
// 40@pbx.example") becomes the entry's comment.
void report_failed_digest(uint64_t now, const ip_adr& address, ipfilter_transport transport, const str& description);

// Counts one new connection of the address: SIP over TCP or TLS for
// sip_stream, HTTP for every other transport.  The web server passes
// weight 3 for a TLS connection and 1 for a plain one.  The result is the
// ticket of the count that the weight went into, to take it back with;
// 0 when nothing was counted.
uint64_t ipfilter_count_connection(const ip_adr& address, ipfilter_transport transport, int32_t weight);
// Takes back the weight of a connection that turned out to be no
// unsuccessful one, when the address's count is still the one of the
// ticket (a count dropped and begun again since holds other connections
// only).  A blacklisting that the count led to stays.
void ipfilter_withdraw_connection(const ip_adr& address, ipfilter_transport transport, int32_t weight,
                                  uint64_t ticket);
// Drops the address's connection count (sip_stream or HTTP).
void ipfilter_clear_connections(const ip_adr& address, ipfilter_transport transport);

// Reset timers of the connection counts; the argument is the address bytes.
void clear_sip_tcp(const str& address_bytes);
void clear_http(const str& address_bytes);

// Failure counters and failure list items, for the statistics.
int32_t auth_failure_count();
int32_t auth_list_count();
// Addresses with a count of failed digests.
int32_t guess_count_size();
// The weighted count of the address's failures: 0 without a counter, -1
// once it led to a blacklisting (tests).
int32_t auth_failure_weight(const str& address_bytes);

// What the IP access filter asks of the counters (control half).
// Drops the failure counter of the address.
void blacklist_drop_failures(const ip_adr& address);
// A correct login of the account `identity` from the address: the weight
// that failed logins for that account added to the address's count goes,
// the failures for other accounts stay.
void blacklist_forgive(const ip_adr& address, const str& identity);
// Drops the connection count of the address bytes (sip_stream or HTTP).
void blacklist_drop_connections(const str& address_bytes, ipfilter_transport transport);
// The connection counts as JSON elements, SIP/TCP then HTTP, each in the
// order of the address bytes.
void blacklist_connection_counts_json(std::vector<str>& out);
// Addresses with a connection count (sip_stream or HTTP).
int32_t blacklist_connection_count_size(ipfilter_transport transport);

// The SIP stack's reading of a failed message as "METHOD user@host" (or
// "STATUS user@host"); until it is installed the description stays "SIP".
void set_blacklist_sip_describer(str (*describe)(const str& message));
bool blacklist_sip_describer_installed();

// Names the reset callbacks in the timer statistics; once at start-up.
void register_blacklist_callbacks();
// Empties the counters (tests).
void blacklist_reset_for_test();
