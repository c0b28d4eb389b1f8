// The server half's log of received SIP packets: the global log by kind and
// watch list, and each domain's log through its `sip_log_filter`.
//
// The global choice reads the server half's copies of log_sip_register,
// log_sip_subnot, log_sip_dialog, log_sip_other ("false" is off, anything
// else on) and log_sip_watchlist.  A domain logs a packet only when command
// 77 gave it a filter (`srv_sip_log_filters`) and the filter wants it; a
// message is written to a domain's log at most once (its `logged` flag),
// and a response that this system made up itself (`local_origin`) never.
//
// Everything here runs on the server timer thread under srv_run_mutex; the
// watch-list cache and the filter map are the server half's own (the
// control half has its twins in packet_log.h).
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "sip/packet_log.h"
#include "sip/sip_message.h"

// The per-domain filters of the server half, by domain id; empty at start.
std::map<int32_t, sip_log_filter>& srv_sip_log_filters();
// Command 77: item 43 the domain id, 159 the filter text; an empty text
// removes the domain's filter, any other replaces it.
void soap_sip_filter(const str& payload);

// Whether the address bytes are on the server half's copy of
// log_sip_watchlist (split again whenever its text changed).
bool srv_on_sip_watchlist(const str& address);

// The global log of a received packet: "SIP Rx <source>:" with the packet,
// category PACKETS level 5, when the switch of its kind is on or the source
// is watched.
void log_sip_rx_global(const sip_message& message);
// The domain log of a received packet (see above); `index` is the message's
// call port (0 to 1023) or none.  Sets the message's `domain`.
void log_sip_rx(sip_message& message, int32_t domain, int32_t index);
