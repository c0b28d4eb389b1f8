// The calls of an agent group's queue as the classic agent page polls
// them through "ajax.htm": the queue's rendered rows inside one escaped
// <Calls> element.
//
// However many agents' pages poll, a queue is rendered at most once in 5
// seconds: the answer is kept per queue (whatever labels the request
// passed) and reused while it has at least half a second to live.
// Entries are replaced, never removed.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_session;

// The queue's calls for the domain of the session's "domain" property, with
// the labels of connected, ringing and other calls.
str ajax_acd_calls(int32_t queue, const http_session& session, const str& connected, const str& ringing,
                   const str& other);
// The sizes of the answer caches for the memory report: the queue answers,
// and the agent answers that nothing keeps (always "0").
str ajax_acd_calls_cached();
str ajax_acd_agents_cached();
