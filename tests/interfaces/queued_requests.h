// What the connectors' tests read from the `webclient` queues: the requests
// queued since the last look, taken out so that the next look sees only
// newer ones.
#pragma once

#include <string>
#include <vector>

#include "net/webclient.h"

struct queued_request {
    std::string client, path, method, body, authorization, headers;
};

// Every queued request in client-name order; the clients are emptied.
inline std::vector<queued_request> take_queued_requests() {
    std::vector<queued_request> out;
    for (auto& [name, client] : webclients())
        for (const webclient_request& r : client.queue)
            out.push_back({std::string(name.view()), std::string(r.path.view()), std::string(r.method.view()),
                           std::string(r.body.view()), std::string(r.headers.get(str("Authorization")).view()),
                           std::string(r.headers.print().view())});
    webclients().clear();
    return out;
}
