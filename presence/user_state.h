// The state of one user and the current calls of a domain (or of the whole
// system) as JSON documents: to browser clients that subscribed over their
// WebSocket, and as HTTP posts to the domain's status URLs
// ("notification_url", blank-separated).
//
// Call-state events are throttled per domain: the first change of a quiet
// domain is sent at once, every further change within the next second is
// folded into one event at the end of that second.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Posts are queued to
// the HTTP client; their answers are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "core/str.h"

class http_header_list;

std::map<int32_t, std::set<int32_t>>& domain_call_subscriptions();
std::set<int32_t>& system_call_subscriptions();

str user_state_json(int32_t account);
void post_user_state(int32_t account, int32_t domain);
str call_state_json(int32_t domain);
void send_call_state(int32_t domain);
void schedule_call_state(int32_t domain);
void call_state_callback(int32_t domain);
void watch_domain_calls(int32_t domain, int32_t connection, bool on);
void watch_system_calls(int32_t connection, bool on);
void send_system_call_state();
void discard_http_response(const str& context, const str& host, const str& path, int32_t status, const str& body,
                           const http_header_list& headers);
// Whether the domain's throttle entry exists (a call-state event went out
// within the last second or is pending).
bool call_state_throttled(int32_t domain);
