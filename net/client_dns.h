// Names for the control half's outbound clients (the HTTP client "wc", the
// plain TCP and tunnel client "pc").
//
// A client never resolves by itself: it asks with a requester tag (its kind,
// a blank, its name or key) and later receives the answer through
// `dispatch_client_dns_answer`, which finds the client by the tag and gives
// up quietly when it is gone.  The way there and back belongs to the message
// channel (the DNS lookup command to the server half, the answers on the
// loopback pair of the main loop), installed in `client_dns_services`.
// Until it is installed the request goes straight to the server half's
// resolver under `dns_mutex`, and the answer comes back on the control
// timer queue.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct client_dns_services {
    // Posts the lookup of the name's record ("a" or "aaaa") for the tag.
    void (*post_dns_request)(const str& name, const str& tag, const str& record_type) = nullptr;
};
client_dns_services& client_dns_services_to_install();

// Asks for the record of the name on behalf of the tag's client.
void request_client_dns(const str& name, const str& tag, const str& record_type);
// Hands an answer (empty: none) to the client of the tag by its first word:
// "wc" the HTTP client named by the rest, "pc" the plain client with that
// key.  Other tags and missing clients are ignored; false then.
bool dispatch_client_dns_answer(const str& tag, const str& record_type, const str& name, const str& answer);

// Names the timer callbacks of the direct road for the statistics.
void name_client_dns_callbacks();
