// CSTA monitors: MonitorStart and MonitorStop, and `csta_send_to_monitor`,
// the one road by which every event report reaches an application.
//
// MonitorStart names a device of the session's domain (an account of any
// kind; the text before "@" counts); the monitor's events report the device
// as the request wrote it.  A second MonitorStart of a session for the same
// account replaces the first monitor, whose id becomes invalid.  With
// reportStatus "true" (any case) the response lists the account's calls:
// the Call-IDs of an extension's legs, the call ids of an IVR node's calls.
//
// Rights (safe forms): a session of an account may always monitor its own
// account, other accounts as a busy-lamp watcher may (`has_blf_permission`);
// a domain-level session (no account) monitors every account of its domain.
// MonitorStop ends only monitors of accounts of the session's domain; any
// other id is "invalidMonitorCrossRefID".
//
// Delivery frames the event under the invoke id "9999" and writes it to the
// connection named by the owning session's "tcp_socket"; while that
// connection is handling a request of its own the frame waits in its
// `csta_pending` and follows the response.  A monitor without session or
// connection loses its event with a log line; nothing fails.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "web/streams/csta_link.h"

void csta_monitor_start(csta_request& request);
void csta_monitor_stop(csta_request& request);
str csta_monitor_start_response(int32_t monitor, const str& active_calls);
str csta_monitor_stop_response();
// Delivers one event document (unframed) to the application of the monitor.
void csta_send_to_monitor(int32_t monitor, const str& event);
