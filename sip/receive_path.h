// The server half's entry for every SIP packet the system receives.
//
// The control half reads each packet and posts it as command 38
// (`soap_receive_packet`); `process_sip_packet` then, in this order: treats
// an empty packet as the closing of a TCP or TLS connection (its
// registrations are removed) and ignores other packets of 4 bytes or less
// (keep-alive line ends); drops a source that the IP access filter blocks
// before parsing; parses the text (parsing never fails); finds the call
// port of the dialog; logs the packet globally; drops requests of scanner
// user agents (setting blacklist_user_agent, exact and case-sensitive
// words) and, while ignore_wrong_domain is "true", requests from unlisted
// sources to unknown domains; answers a malformed request (one the parser
// read only leniently, `sip_message::malformation`) with 400 "Bad Request"
// and drops a malformed response, either going no further; answers a
// NOTIFY "Event: keep-alive" over UDP
// and any PING with 200 "Keep Alive" (no transaction; over TCP or TLS the
// NOTIFY goes on like any other); logs the packet to its call port's
// domain and capture; drops repetitions of handled transactions; writes
// received and rport into the top Via of a request; sheds a request that
// would open a new transaction while the core is full (load_shedding.h),
// unless its receipt decided that already;
// and hands requests to `travel_forward` and responses to `travel_backward`.  Every drop is
// silent towards the peer and leaves one log line; so does every 400.
//
// The call ports and the trunks live in higher folders, and the domain
// filter reads the server half's domain table (filled in by the SIP
// folder's installs); the path asks them through `sip_receive_services`,
// whose empty slots answer "none".
//
// Scale: one packet at a time, the whole road of an incoming call starts
// here.  Nothing allocates per packet beyond the parsed message, which
// lives until the call returns (whatever must outlive it is copied by its
// keeper).
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"
#include "sip/sip_message.h"
#include "sip/sip_uri.h"

// Command 38: items 66 key, 73 packet, 134 source, 45 local address, 145
// transport name and 146 connection name, passed on as they are, and 16
// when the load shedding on receipt decided the request already.
void soap_receive_packet(const str& payload);

// One received packet: its connection key ("udp:3", "tls:17",
// "ctls:192.0.2.1:5061"), the text, the peer and local addresses, the
// transport name ("udp", "tcp", "tls" or "ws") and the name of the one
// trunk of an outbound connection (empty otherwise).  `shedding_decided`:
// the request was let pass on receipt (receipt_shedding.h) and is not shed
// here.
void process_sip_packet(const str& key, const str& text, const ip_adr& source, const ip_adr& local,
                        const str& transport_name, const str& connection_name, bool shedding_decided = false);

// The connection of the key ("tcp:" or "tls:" only) from the source was
// closed: logs it and removes every registration bound to it.
void sip_connection_closed(const str& key, const ip_adr& source);

// Writes ";received=" and ";rport=" into the top Via of a request as RFC
// 3581 and RFC 3261 18.2.1 ask, for the source it came from.  It touches
// the message alone, so the load shedding on receipt uses it too.
void set_via_received(sip_message& message, const ip_adr& source);

// True when the registrar or a call port knows the message's Call-ID.
bool callid_known(const sip_message& message);

// The Contact URI template of the call ports: sip:{x-pre-adr}:{x-pre-port},
// with transport={x-pre-trans} for a key that is not "udp".
sip_uri contact_template_uri(const str& key);

// Packets parsed since start (statistics).
uint64_t sip_packets_received();

// What the path needs of the folders above it.  Slots left empty answer
// "no port", "no trunk" and "no domain" and capture nothing; `request` and
// `response` are test seams: empty, requests go to `travel_forward` and
// responses to `travel_backward`.
struct sip_receive_services {
    // The call port serving the Call-ID and tags (local, remote), -1 for none.
    int32_t (*find_port)(const str& call_id, const str& local_tag, const str& remote_tag, bool exact) = nullptr;
    // The domain id of a call port in use.
    int32_t (*port_domain)(int32_t index) = nullptr;
    // Adds a packet to the port's capture.
    void (*capture)(int32_t index, const str& packet, const ip_adr& source, const ip_adr& destination) = nullptr;
    // True when a call port holds the Call-ID.
    bool (*port_holds_call_id)(const str& call_id) = nullptr;
    // True when the message identifies a trunk (strictly: by address).
    bool (*trunk_found)(const sip_message& message, bool strict) = nullptr;
    // True when the server half's domain map holds the lower-case name.
    bool (*domain_known)(const str& name) = nullptr;
    // Where requests and responses go on instead (tests, benchmarks).
    void (*request)(sip_message& message) = nullptr;
    void (*response)(sip_message& message) = nullptr;
};
sip_receive_services& sip_receive_services_to_install();
