// Sending a SIP message of the server half.  `send_packet` is the one entry
// for every request and response: it gives the message its CSeq number,
// branch and top Via, makes its pending packet (the transaction) and its
// first route steps.  A message leaves, in this order of choice, back over
// the WebSocket connection of its dialog (no transaction), through an
// existing connection named by its key, as a request routed from its URI,
// or as a response routed from its top Via.  `send_a_packet` is the last
// step: a pending packet whose next hop is known is printed for its
// transport and handed to the control half, which owns every SIP socket,
// as message 58.
//
// Only the protocol word of the top Via changes from one send to the next,
// so a retransmission over another transport names the right protocol;
// address and port of the Via stay placeholders that the control half
// fills for the socket that sends.
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"
#include "sip/pending_packets.h"

// Sends a request or response.  The caller's message is not changed: the
// transaction works on a copy of it.  A request without From, To or
// Call-ID, and a response without Via, is logged and not sent.
void send_packet(const sip_message& message);
// The same for a message the caller no longer needs: the transaction takes
// it over instead of a copy (a message is some 2 KB of fields, and every
// one of their short texts would be copied).
void send_packet(sip_message&& message);

// Sends the packet's message to its destination over its transport.  An
// INVITE of a call port that no longer holds the dialog is not sent (its
// transaction ends by time-out); an unknown transport is logged.
void send_a_packet(const packet_handle& packet);

// Packets handed to the control half for sending since start, UDP and
// TCP/TLS (statistics, read from either half).
uint64_t sip_packets_sent();

// Hands printed packet items to the control half for sending over UDP:
// through the connection of `key` when there is one, else to the
// destination (by the trunk of `connection_name`, when named).  The last
// step of every UDP send.
void send_udp_text(int32_t domain, int32_t index, const ip_adr& destination, const str& key, const str& connection_name,
                   const str& text, const str& method, int32_t media_port, bool dialog);

// Callback of a packet's resend timer: over UDP with retransmission the
// packet is sent again after a growing interval (doubled every time for an
// INVITE, up to 4 s for everything else); otherwise it moves on to the next
// concrete destination of its route steps.  The destinations of a DISCOVER
// request are not sent to but trusted for its trunk.
void resend_packet(const packet_handle& packet);

// Arms the packet's transaction time-out: after the message's `timeout_s`
// seconds when above 0, else after 32 s.
void arm_transaction_timeout(const packet_handle& packet);
// Callback of that time-out: the transaction ends.  An unanswered request
// (not ACK) is answered with a local 408 "Request Timeout" on the inbound
// response path; an INVITE success of a call port that saw no ACK ends the
// call; a timed-out DISCOVER marks its trunk for a fresh registration.  The
// packet leaves the map.
void pending_packet_timeout(const packet_handle& packet);

// Gives a request to be sent its branch (";branch=z9hG4bK-" and the
// branch key of the message as it is) and puts the Via of this side in
// front of its Via list: the protocol prefix ("SIP/2.0/TCP ", or
// "SIP/2.0/XXX " until the transport is known) and the local address, port
// and alias as placeholders.  ";rport" follows the branch except for an
// OPTIONS request (which names the alias instead) and when the setting
// no_rport is "true".
void add_top_via(sip_message& request, const str& protocol);
// The Via part of `add_top_via` alone, with the branch the request holds.
void put_top_via(sip_message& request, const str& protocol);

// What sending needs of the folders above.  Empty slots answer "no port in
// use" and "no trunk connection".
struct sip_send_services {
    // True when the call port is in use for the Call-ID; it then allocates
    // its RTP and RTCP sockets and gives its domain and RTP port.
    bool (*port_for_call)(int32_t index, const str& call_id, bool ipv6, int32_t& domain, int32_t& rtp_port) = nullptr;
    // The control half's connection number of the trunk of that name; 0 for
    // none.
    int32_t (*trunk_connection)(const str& name) = nullptr;
    // Trusts the address (and transport) for the trunk of that name.
    void (*add_to_trusted)(const str& trunk, ip_transport transport, const ip_adr& address) = nullptr;
    // Adds an address, "address:port" or network ("address/prefix") to the
    // inbound addresses of the trunk of that name.
    void (*add_to_inbound)(const str& trunk, const str& value) = nullptr;
    // The trunk's DISCOVER has resolved all its names.
    void (*finish_trusted_address)(const str& trunk) = nullptr;
    // The call port's INVITE success got no ACK: the port ends its call.
    void (*ack_missing)(int32_t index) = nullptr;
    // The trunk's DISCOVER timed out: it registers again on its next refresh.
    void (*discover_timed_out)(const str& trunk) = nullptr;
    // True when the call port's dialog runs over a WebSocket connection;
    // `call_id` receives the port's Call-ID.
    bool (*port_on_websocket)(int32_t index, str& call_id) = nullptr;
    // The call port's domain and RTP port; with `allocate` it first
    // allocates its RTP and RTCP sockets.
    void (*port_media)(int32_t index, bool allocate, int32_t& domain, int32_t& rtp_port) = nullptr;
};
sip_send_services& sip_send_services_to_install();
