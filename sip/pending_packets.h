// The client transactions of the server half: one `pending_packet` for
// every SIP message it sends, request or response, kept in one map keyed by
// Call-ID so that the receive path visits only the transactions of its own
// dialog when it looks for the transaction a message answers or repeats.
//
// A packet is shared through counted handles (`packet_handle`): the map's
// entry, each armed timer of the packet and any running callback hold one,
// so an armed timer keeps its packet alive after it left the map.
//
// Bounds: an entry leaves the map at its transaction's time-out; every 16th
// link, at most once a second, sweeps the whole map and drops entries older
// than 600 s, so the map stays bounded even if a time-out never fires, and
// a busy map is not walked again and again.  An answer that only waits for
// a repeated request leaves the map once sent, for a compact record
// (kept_answers.h) that keeps its link order.
//
// Everything here runs on the server timer thread under srv_run_mutex; the
// entry points assert it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/callback.h"
#include "core/str.h"
#include "core/timer.h"
#include "net/ip_adr.h"
#include "sip/sip_message.h"

// The transport of a packet's next hop.
enum class ip_transport : int32_t { none = 0, udp = 1, tcp = 2, tls = 3 };
// "udp", "tcp" or "tls" (case ignored); anything else is none.
ip_transport ip_transport_from_text(const str& text);
// The lower-case name; empty for none.
str ip_transport_text(ip_transport t);

struct pending_packet : shared_packet {
    pending_packet();
    ~pending_packet();
    pending_packet(const pending_packet&) = delete;
    pending_packet& operator=(const pending_packet&) = delete;

    // A new packet (the next id, created now, failure 404 "Not Found") and
    // the first handle to it.
    static packet_handle make();
    // The packet of a handle made by `make`.
    static pending_packet& of(const packet_handle& h) { return *static_cast<pending_packet*>(h.get()); }

    void set_failure(int32_t code, const str& reason);

    uint32_t id;              // for the logs; the first packet is 1
    uint64_t link_order = 0;  // when it was linked, among all packets
    str sent_text;            // as last handed to the control half over UDP
    sip_message message;      // the working copy that is sent
    int32_t step_count = 0;   // route steps taken
    int32_t step_limit = 50;  // route steps allowed
    bool answered = false;    // final response (or the ACK of an INVITE response) received
    str connection_key;       // the control half's connection it leaves through; empty: `destination`
    ip_adr destination;       // next hop
    ip_transport transport = ip_transport::none;
    bool retransmit = false;       // resent over UDP until stopped
    std::vector<str> route_steps;  // still to take, first first
    timeout resend_timer;
    int32_t resend_factor = 0;  // retransmission interval in units of 500 ms
    uint64_t created;           // clock_ns when made
    timeout timeout_timer;
    int32_t failure_code = 0;  // the answer when routing finds no destination
    str failure_reason;
    str target_host;  // host of the URI routing starts from
    // The transaction has ended (erased): a DNS answer or a timer that comes
    // later neither routes nor sends it again.
    bool ended = false;
};

// Adds the packet under the Call-ID; the first link and every 16th after it
// sweep the map (entries older than 600 s are dropped and logged) when the
// last sweep is a second old.
void link_pending_packet(const str& call_id, const packet_handle& packet);
// Removes the first entry of the Call-ID that holds this packet, disarms
// both of its timers and marks it ended.
void erase_pending_packet(const packet_handle& packet, const str& call_id);
// Drops every transaction and disarms its timers, kept answers included
// (the server half's reset).
void clear_pending_packets();
// The packets under the Call-ID, in the order they were linked.
std::vector<packet_handle> pending_packets_of(const str& call_id);
// Stops the retransmission of the first provisional response (status below
// 200) of the Call-ID with this CSeq number and method (a PRACK arrived, or
// the final answer to the port's own request).  A kept answer that comes
// first has nothing to stop.
void stop_message_repetition(const str& call_id, uint32_t cseq, const str& cseq_method);
// Disarms the timers of every transaction of the Call-ID sent for the call
// port and removes them.
void cancel_port_transactions(const str& call_id, int32_t port);
