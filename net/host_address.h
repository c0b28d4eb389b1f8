// What the system knows about its own host's addresses, and which local
// address it names towards a destination; the name servers and the search
// domain of the DNS resolver.
//
// The host's addresses have two readers, for two questions:
//  - the interface table (`init_ip`, `get_system_ip_addresses`,
//    `get_mac_info`): each interface's IPv4 address and netmask by name and
//    the hardware addresses, discovered at start and again on request, an
//    interface that has gone staying listed; the "private" routes of the
//    routing list, the start message and the system status read it;
//  - `host_interface_addresses`: the addresses of both families on which a
//    socket bound to the any address is reached now, asked of the kernel
//    at every call and kept nowhere; the host candidates of a browser
//    call read it.
//
// `get_ip_adr` is the one source of the local address the system announces
// (Via, Contact, SDP, web identity, TCP local addresses): the explicit
// routing list (setting ip_routing_list) first, else the kernel's source
// address for the destination (a UDP socket connected towards it, which sends
// nothing).  Answers are cached per destination.  `get_ip_replacement` is the
// variant of the SIP send paths that never asks the kernel.
//
// The name servers come from the setting dns_server when it is set, else
// from the "nameserver" lines of the resolver configuration file
// ("/etc/resolv.conf"), which is read on every use and parsed again whenever
// its content changed.
//
// Locking: all state is guarded by `host_address_lock` (tracing keyword
// "ip").  It is taken by the senders of every thread; the kernel is asked
// without it.  Order: a half's lock, then host_address_lock, then the log
// lock.
//
// Bounds: the per-destination cache holds at most `ip_adr_cache_limit`
// entries and is emptied when full, since every new peer that sends to an
// any-address socket adds one.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/named_mutex.h"
#include "core/str.h"
#include "net/ip_adr.h"

extern named_mutex& host_address_lock;

constexpr int32_t ip_adr_cache_limit = 16384;

// Interfaces.
// Reads the interfaces from "/proc/net/dev" and the kernel (IPv4 address,
// netmask, hardware address), rebuilds the explicit routing list, refreshes
// the name servers and, when there is none, adds the link-local name
// resolution groups (FF02::1:3 with IPv6, 224.0.0.252 with IPv4).
// Interfaces that have gone stay listed.
void init_ip();
// init_ip, then the interface addresses by name (dotted-quad text).
std::map<str, str> get_system_ip_addresses();
// The addresses (4 or 16 bytes) of the host's interfaces that are up, both
// families, asked of the kernel on every call (getifaddrs); in the
// kernel's order, each once.  Neither reads nor changes the interface
// table.
std::vector<str> host_interface_addresses();
// The recorded hardware addresses, ascending, as 12 upper-case hex digits
// each, joined by blanks.
str get_mac_info();
// False for the all-zero address and the prefixes 00:00:00, 00:1A:1B and
// 00:2A:2B (virtual adapters); 6 bytes expected.
bool is_usable_hardware_address(const str& mac);
// Records one interface's address and netmask (dotted-quad texts) as the
// discovery does; the caller holds host_address_lock.
void set_interface_address(const str& name, const str& address, const str& netmask);

// Public address and routing.
// Stores a new public address and writes it to "publicip.txt" (bracketed
// IPv6), then rebuilds the routing list and empties the cache; false when the
// address was already stored.  The caller holds ctrl_run_mutex.
bool set_public_ip(const str& address);
// The public address for "public" in any letter case (loaded from
// "publicip.txt" on first use), else parse_ip_address of the text.  The
// caller holds host_address_lock.
str parse_address_or_public(const str& text);
// Rebuilds the routing list from ip_routing_list; the cache stays.  The
// caller holds host_address_lock and ctrl_run_mutex.
void init_explicit_routing();
// Rebuilds the routing list from the value and empties the cache.
void update_ip_routing_list(const str& value);
// The local address bytes towards the destination (4 or 16), or empty when
// the host cannot reach it.
str get_ip_adr(const str& destination);
// The cached or routed local address towards the destination, else the
// default's address bytes (also for an empty or any destination).
str get_ip_replacement(const str& destination, const ip_adr& default_local);
// Entries of the per-destination cache (read without the lock).
int32_t ip_adr_cache_size();
// Forgets the interfaces, the public address, the routes, the cache and the
// name servers, as a new process has them; for tests, which run many cases
// in one process.
void reset_host_addresses_for_test();

// Name servers.
// Appends an address unless it is listed; the caller holds the lock.
void add_dns_server(const str& address);
// Re-reads the resolver file while dns_server is empty and the content
// changed; the caller holds the lock.
void update_resolv_conf();
// Applies a value of the setting dns_server: a blank-separated list of
// addresses (names are skipped) replaces the list and empties the search
// domain; the empty value returns to the resolver file, which is parsed
// afresh.
void set_dns_servers(const str& value);
// The name servers in order (address bytes).
std::vector<str> get_dns_servers();
// The first domain of the file's last "search" line; empty when dns_server
// is set.
str get_default_domain();
// The resolver configuration file ("/etc/resolv.conf"); tests point it at a
// fixture.
void set_resolv_conf_path(const str& path);
