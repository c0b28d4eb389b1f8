// The control half's output of the SIP packets that the server half sends
// (message 58), and the wake-up of sleeping mobile apps by push.
//
// `send_via_sip_client` writes each packet where its connection key says:
// a SIP UDP socket by its index ("udp:N"), an accepted TCP or TLS
// connection ("tcp:N", "tls:N", SIP or WebSocket), a UDP socket by local
// port ("trunk:PORT"), an outbound connection ("ctcp:", "ctls:" or a TCP or
// TLS destination given by address), a REST client ("rest:N"), a tunnel
// ("tud:", "ttc:", "ttl:") or, for a mobile app that is asleep ("fcm:TOKEN"),
// nowhere until the app wakes: the INVITE is held for 60 s in `fcm_calls` under its wakeup
// id and the app is woken by a push request; a CANCEL releases it and tells
// the app.  A destination that cannot be found drops the packet silently:
// the server half's retransmission and time-outs deal with the loss.
//
// Push requests go to the relay named by the setting push_url; while it is
// empty nothing is sent (one line is logged).  The body carries this
// installation's push code, a random text made once and kept in the file
// "push_code.txt" of the working directory.  Tokens are never logged in
// full.
//
// The accepted connections, the outbound connections, the REST clients and
// the tunnels are served by the folders above (web, rest); the output
// reaches them through `sip_output_services`, whose empty slots drop the
// packet with a SIP level 9 line.
//
// Control timer thread (and the main thread's WebSocket claim of a held
// call), under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "core/timer.h"
#include "net/ip_adr.h"

// Message 58.
void send_via_sip_client(const str& payload);

// This installation's push code (made once, kept in "push_code.txt"): the
// text that names the installation to outside services (push relay,
// tunnel server).
str push_code();

// One push request to wake an app (nothing for an empty token).
void send_app_wakeup(int32_t domain, const str& token, const str& message, const str& call_id, const str& number,
                     const str& name);

// One INVITE held for a woken app.
struct fcm_call {
    int32_t domain = 0;
    int32_t id = 0;
    str packet;      // the printer's items
    str media_port;  // item 126 as received
    timeout timer;   // the 60 s expiry
    str call_id;
};
std::map<int32_t, fcm_call>& fcm_calls();
// The expiry of a held INVITE (control timer callback).
void fcm_call_expired(int32_t id);
constexpr int64_t fcm_call_lifetime_s = 60;

// The destinations that other folders serve.  Each takes the domain, the
// call port (65536 for none), the printer's items and the media port text.
struct sip_output_services {
    // The peer of an accepted connection ("tcp:N", "tls:N"), false when the
    // connection is gone; and the packet written on it when it carries SIP
    // or a browser's WebSocket (a connection of another kind takes nothing).
    bool (*accepted_peer)(int32_t connection, ip_adr& peer) = nullptr;
    void (*accepted)(int32_t domain, int32_t index, int32_t connection, const str& items,
                     const str& media_port) = nullptr;
    // An outbound TCP or TLS connection to the destination (of the domain's
    // name when not empty; any connection when empty), started when none
    // exists; true when a new connection was started (the main loop must
    // then be woken to poll it).
    bool (*outbound)(int32_t domain, int32_t index, const ip_adr& destination, bool tls, const str& target_host,
                     const str& domain_name, const str& connection_name, const str& items,
                     const str& media_port) = nullptr;
    // The REST client with the number (the call port as above).
    void (*rest)(int32_t domain, int32_t index, int32_t client, const str& items, const str& media_port) = nullptr;
    // A peer behind a UDP tunnel (tunnel number, tunnel peer, destination).
    void (*tunnel_udp)(int32_t domain, int32_t index, int32_t tunnel, const ip_adr& peer, const ip_adr& destination,
                       const str& items, const str& media_port) = nullptr;
    // A peer behind a TCP or TLS tunnel connection (its connection id);
    // false when the connection is gone.
    bool (*tunnel_stream)(int32_t domain, int32_t index, int32_t connection, const str& items,
                          const str& media_port) = nullptr;
};
sip_output_services& sip_output_services_to_install();
