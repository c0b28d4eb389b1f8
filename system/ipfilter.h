// The IP access filter: whether a peer address is whitelisted, blacklisted
// or not listed.
//
// Two kinds of list:
//  - the manual list, address prefixes that the administrator entered (rows
//    of the table "accesslist", loaded at start-up and after every database
//    load); it applies to every transport.  It is kept as fifteen IPv4 maps
//    (prefix lengths 32 30 29 28 27 26 25 24 23 22 21 20 16 8 0) and four
//    IPv6 maps (128 96 64 0); other lengths are not stored.
//  - three automatic lists, one per transport (SIP over UDP, SIP over a
//    stream, HTTP), filled by the system itself: logins and registrations
//    whitelist an address and port for a while, the automatic blacklisting
//    (system/blacklist.h) blacklists whole addresses.  An entry may carry a
//    lifetime; its timer on the control timer queue removes it.
//
// A check looks up the manual maps from the longest prefix down (the first
// that holds the address decides, so a longer listed prefix wins over a
// shorter one whatever their kinds), then the transport's automatic list
// for the address with its port, then every automatic list for a
// blacklisting of the whole address (one blacklisting covers the address
// on every transport), then the transport's list for a whitelisting of the
// whole address.  That is at most fifteen (IPv4) or four (IPv6) map lookups
// plus five, whatever the number of entries.
//
// Threads and locks: every change happens in the control half under
// ctrl_run_mutex; the server half's SIP receive path checks peers on the
// server timer thread.  So the lists have a lock of their own,
// `ipfilter_mutex`, which every change and every `ipfilter_check` takes.
// The control half's other reads (listings, the blacklisting's queries)
// need it not: the control half is the only writer.  It is taken after a
// half's lock; while it is held only the string, timer and callback
// statistics locks are taken (texts freed, expiry timers armed and
// cleared), and nothing logs.
//
// Bounds: each automatic list keeps at most `ipfilter_automatic_limit`
// entries.  A new entry beyond it evicts the oldest entry of that list (in
// the order of creation), with one GENERAL line per list for the life of
// the process, so that a flood of distinct sources cannot grow memory
// without limit.  The manual list is bounded by the table it comes from.
//
// Listings (`ipfilter_entries_json`, `ipfilter_counters_json`,
// `ipfilter_statistics_json`) serve the REST resource "access" and the
// resource statistics; they run in the control half.
#pragma once

#include <array>
#include <compare>
#include <cstdint>

#include "core/named_mutex.h"
#include "core/str.h"
#include "net/ip_adr.h"

// The lists, by their transport code.  `manual` names the manual list (it
// only removes entries; a check with it consults the manual list alone, an
// addition does nothing but drop the failure counter).
enum class ipfilter_transport : int32_t { manual = 0, sip_udp = 1, sip_stream = 2, http = 3 };
// The transport of a code read from outside (a channel message, a REST
// request): false for a code outside 0 to 3.
bool ipfilter_transport_from_code(int32_t code, ipfilter_transport& out);
// "manual", "udp", "tcp", "http": the names of the JSON listings.
const char* ipfilter_transport_name(ipfilter_transport transport);

enum class ipfilter_verdict : int32_t { black = -1, none = 0, white = 1 };

// The key of every list: 16 address bytes (an IPv4 address fills the first
// four), the port, and the number of significant bits; bits beyond the
// length are 0.  Three forms: address with port (length 48 or 144), whole
// address (32 or 128, port 0), prefix of n bits (port 0).  Ordered by the
// bytes, then the port, then the length.
struct ipfilter_key {
    std::array<uint8_t, 16> bytes{};
    uint16_t port = 0;
    uint16_t length = 0;

    // The address-with-port form: length 8 x (address bytes) + 16.
    static ipfilter_key from_address(const ip_adr& address);
    // The first n bits (clipped to 0-128), port 0, length n.
    static ipfilter_key prefix(const ipfilter_key& key, int32_t n);
    // Port 0; length 128 when the key's length is above 63, else 32.
    static ipfilter_key whole_address(const ipfilter_key& key);
    // 16 bytes when the length is 64 or more, else 4, with the bits beyond
    // the length cleared.
    static str address_bytes(const ipfilter_key& key);
    // address_bytes as text, IPv6 in brackets.
    static str address_text(const ipfilter_key& key);

    // The exact 20-byte form carried by an expiry timer, and back (false for
    // any other length).
    str encode() const;
    static bool decode(const str& text, ipfilter_key& out);

    auto operator<=>(const ipfilter_key&) const = default;
    bool operator==(const ipfilter_key&) const = default;
};

extern named_mutex& ipfilter_mutex;

constexpr int32_t ipfilter_automatic_limit = 100000;

// Whitelisted, blacklisted or not listed; the address carries its port.
// Any thread; takes ipfilter_mutex.
ipfilter_verdict ipfilter_check(const ip_adr& address, ipfilter_transport transport);
// True unless ipfilter_check gives black.
bool ipfilter_allowed(const ip_adr& address, ipfilter_transport transport);

// Adds or updates an automatic entry (control half).  `length` 48 or 144 is
// the address with its port, any other value a prefix of that many bits;
// `duration` in seconds (0 permanent; a lifetime is only ever lengthened,
// and a permanent entry stays permanent); an empty comment keeps the old
// one.  Drops the failure counter of the address first, and for
// SIP streams and HTTP a whitelisting drops the address's connection count.
void ipfilter_add_address(const ip_adr& address, int32_t length, bool white, ipfilter_transport transport,
                          int32_t duration, const str& comment);
// Whitelists the address with its port (control half) as
// ipfilter_add_address does, but keeps the failure counter of the address,
// which counts over all its ports.  For a dialog that this system answers
// or starts: answering a stranger proves nothing about it, and a flood that
// takes a new port for every INVITE must not get its count wiped because
// one of its calls was answered.  For a web login: a correct password
// proves one account, and the caller forgives that account's failures
// alone (blacklist_forgive), so that a guesser who also holds an account
// of its own cannot reset its count of guesses at the others; nor does
// the admission keep those guesses from blacklisting the address.
void ipfilter_admit_peer(const ip_adr& address, ipfilter_transport transport, int32_t duration, const str& comment);
// Adds or updates a manual entry for the row `id` of "accesslist" (control
// half); a length without a map of the address's family stores nothing.
void ipfilter_add_manual(const ip_adr& address, int32_t length, bool white, int32_t id);
// Removes one entry: from the manual map of that length (manual), or from
// the transport's automatic list (key as for ipfilter_add_address).
void ipfilter_remove_address(const ip_adr& address, int32_t length, ipfilter_transport transport);
// Empties the manual list before it is loaded again from "accesslist".
void ipfilter_clear_manual();

// Every entry as a JSON array: the automatic lists of SIP/UDP, SIP/TCP and
// HTTP in key order, then the IPv4 and the IPv6 manual maps by length.
str ipfilter_entries_json();
// The white-port counts of the three transports and the connection counts
// of SIP/TCP and HTTP as a JSON array.
str ipfilter_counters_json();
// The sizes of all lists as one JSON object (members that are 0 left out).
str ipfilter_statistics_json();

// Expiry callbacks of the three automatic lists (control timer queue); the
// argument is ipfilter_key::encode of the entry's key.
void bw_sip_udp_expires(const str& key);
void bw_sip_tcp_expires(const str& key);
void bw_http_expires(const str& key);

// What the automatic blacklisting asks of the lists (control half).
// The transport's count of whitelisting address-with-port entries of the
// address bytes.
int32_t ipfilter_white_ports(const str& address_bytes, ipfilter_transport transport);
// Whether the transport's automatic list holds the key (either kind).
bool ipfilter_has_automatic(const ipfilter_key& key, ipfilter_transport transport);
// Removes the transport's whitelisting address-with-port entries of the
// address bytes (the admissions of its logins), whatever their ports.
void ipfilter_end_admissions(const str& address_bytes, ipfilter_transport transport);

// Names the expiry callbacks in the timer statistics; once at start-up.
void register_ipfilter_callbacks();
// Empties every list, counter and failure record (tests).
void ipfilter_reset_for_test();
