// Keeping a registered trunk's path to its registrar open between
// registrations: a STUN binding request, or an empty line (CR LF), sent on
// the very flow the registration's answer came by, every few seconds; or
// no packets at all when the trunk's reg_keep asks for registrations often
// enough instead.  A registrar that announces the firewall-traversal option
// "com.nortelnetworks.firewall" gets CR LF every 10 seconds and sees the
// option in Proxy-Require of every later REGISTER.
//
// The outbound proxy URI chooses the way with its parameters "keepalive"
// ("stun" or "crlf") and "interval" (seconds); without them a registration
// over TCP or TLS gets CR LF every 30 seconds.  The keep-alive runs from a
// successful registration until a registration fails.
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include "core/str.h"

struct trunk;
class sip_message;

// Notes the firewall option when a final answer announces it in Supported.
void check_firewall_option(trunk& t, const sip_message& response);
// After a successful registration: chooses the way and arms the timer
// unless it runs already.
void start_trunk_keep_alive(trunk& t);
// A failed registration stops the packets.
void stop_trunk_keep_alive(trunk& t);
// Timer callback: sends one keep-alive packet and arms the next.
void send_keep_alive(const str& id);
