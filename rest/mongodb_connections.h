// /rest/system/mongodb: the system administrator watches and drives the
// MongoDB connections that call records and table exports open, one per
// server and port ("%s:%d").  For the system administrator only (403
// "Permission Denied" otherwise):
//
//  - GET lists the clients' status objects in key order (a JSON array);
//  - POST {"id", "action", ...} acts on the client under "id" and answers
//    true: "connect" with "server" (an IP address; names are not resolved)
//    and "port" (a JSON number from 1 to 65535), for a caller below the
//    super administrator never to an address of net/refused_peers.h (a
//    guarded connection, mongodb_client.h), "close" (the connection
//    ends, the queue stays), "insert" with "collection" ("<database>.
//    <collection>", both parts non-empty) and "document" (Base64 of one
//    BSON document whose length field equals its size and whose last byte
//    is 0; the client frames it inside its own message, which the call
//    records share);
//  - DELETE ?id= closes the client's connection, drops its queue and
//    removes it; the next delivery to that server creates it again.
//
// Anything else (no client under "id", another action, a member out of its
// form, another method) is logged "REST: Unsupported call for mongodb" and
// answered 404; nothing is queued.  The client lives above this folder and
// is reached through `mongodb_admin_services`; while that is empty there
// are no clients.  Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

struct http_request;

struct mongodb_admin_services {
    // The clients' status objects, in key order.
    std::vector<str> (*status_list)() = nullptr;
    // Each acts on the client under `key` and tells whether there is one.
    // `connect` also tells false for a refused server.
    bool (*connect)(const str& key, const str& server, int32_t port, bool guarded) = nullptr;
    bool (*close)(const str& key) = nullptr;
    bool (*insert)(const str& key, const str& collection, const str& document) = nullptr;
    bool (*remove)(const str& key) = nullptr;
};

mongodb_admin_services& mongodb_admin_services_to_install();

void rest_system_mongodb(http_request& connection, const str& method, const str& body, const str& query);
