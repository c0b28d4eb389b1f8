// What the HTTP client was asked to do, for tests of its callers that run
// no main loop: the per-host request count and the request waiting at the
// end of a client's queue.
#pragma once

#include <string>

#include "net/webclient.h"

// Requests handed to the HTTP client for the host (with port as given) so
// far: its counter in the statistics text, which never goes down.
inline int32_t webclient_requests_to(const std::string& host) {
    str text = web_requests_size();
    std::string all(text.view());
    std::string key = "{\"" + host + "\":";
    size_t at = all.find(key);
    return at == std::string::npos ? 0 : std::stoi(all.substr(at + key.size()));
}

// The request at the end of the queue of the client "scheme:host"; an empty
// request when there is none.
inline const webclient_request& webclient_queued(const std::string& client) {
    static const webclient_request none;
    auto it = webclients().find(str(client.c_str()));
    return it == webclients().end() || it->second.queue.empty() ? none : it->second.queue.back();
}
