// What the SIP receive path and the capture command ask of the call ports:
// the port of a dialog, its domain, whether a Call-ID is in use, and the
// copies of SIP packets for a port's packet capture, and the command that
// starts and stops a port's capture.
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"

// Command 0: items 64 call-port index (1024 when absent), 73 packet, 134
// source and 45 destination.  Only an index of 0 to 1023 is captured, taken
// as it is: no Call-ID lookup, no check that the port is in use, no log.
void soap_pcap_sip(const str& payload);

// Command 72: items 19 call-port reference, 96 capture id, 111 file name
// prefix.  Starts, joins, changes or (id 0 or absent) stops the capture of
// the port the reference names; nothing for a reference to no port.
void soap_set_pcap(const str& payload);

// The domain id of the port (0 outside 0 to 1023).
int32_t call_port_domain(int32_t index);
// Adds the packet to the capture of the port (nothing outside 0 to 1023).
void call_port_capture_sip(int32_t index, const str& packet, const ip_adr& source, const ip_adr& destination);
// True when a port is listed under the Call-ID.
bool call_port_holds_call_id(const str& call_id);
