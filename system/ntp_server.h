// The NTP server: answers the time requests of the devices on the network
// (desk phones first of all) with the host's wall-clock time.
//
// It is off unless setting ip_ntp_port names a port; then one IPv4 and one
// IPv6 socket listen on it and the main loop hands every datagram to
// `ntp_answer`.  The reply is a minimal server packet (RFC 5905 layout,
// version 3, stratum 2): the request's transmit time stamp comes back as the
// originate time stamp and the reference time is now, because clients
// (ntpdig, ntpdate, chrony) discard a reply whose originate time does not
// match their request.
//
// Scale and cost: one 48-byte reply per request, no state, no allocation
// beyond the reply text.  Runs on the main thread under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"

// The sockets; closed until `ntp_open_sockets` opens them.
udp_socket& ntp_socket4();
udp_socket& ntp_socket6();

// Opens the sockets on setting ip_ntp_port when it is an integer: IPv4 when
// the process runs with IPv4, IPv6 when it runs with IPv6.  Once, at the
// start of the main loop; a later change of the setting waits for the next
// start.
void ntp_open_sockets();

// The 8-byte NTP time stamp of a wall-clock time in ms since 1970.
str ntp_timestamp(uint64_t ms);
// The reply to a request at wall-clock time `ms` with the reference
// identifier (4 bytes); empty when the request is to be ignored (shorter
// than 48 bytes, or not mode 3).
str ntp_reply(const str& request, uint64_t ms, const str& reference_id);
// Answers one request through the socket of the source's family.
void ntp_answer(const str& request, const ip_adr& source);
