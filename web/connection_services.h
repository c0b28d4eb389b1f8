// What the web server's connections hand to the services that are built
// above them (the rooms of web/ and the folders above): the handlers of the
// protocols that a connection turns out to carry, the input of a relayed
// connection, and the services told when a connection or its account goes.
//
// Each owner installs its entries at start-up; an entry left empty does
// nothing: a protocol without its handler leaves its bytes in the
// connection's input (as for bytes of no known protocol), until the size
// limit or the idle time-out ends the connection.
//
// All of them run in the control half under ctrl_run_mutex, on the
// connection's own call; none may remove the connection it is given (the
// connection marks itself `closed` instead).
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

struct http_request;
struct http_session;

struct connection_services {
    // The protocol handlers: each takes what it can from the input.
    void (*process_websocket_input)(http_request& connection) = nullptr;
    void (*process_csta)(http_request& connection) = nullptr;
    void (*process_ftp)(http_request& connection) = nullptr;
    void (*ldap_process_request)(http_request& connection) = nullptr;
    void (*process_tunnel)(http_request& connection, uint64_t now_ns) = nullptr;
    // The bytes a tunnel relays to one of its connections: they enter where
    // every connection's input does (web/dispatch/connection_input.h).
    void (*relayed_input)(http_request& connection, const str& bytes, uint64_t now_ns) = nullptr;
    // A connection goes: its browser calls and registration, and the web
    // clients of the account bound to it (user state to the domain's
    // notification URLs, the account's set of connected clients).
    void (*cleanup_webrtc)(http_request& connection) = nullptr;
    void (*web_client_gone)(int32_t account, int32_t domain, int32_t connection) = nullptr;
    // The removal of a connection by kind: the CSTA session of a CSTA
    // connection, the browser registration ("wrtc-" and the id) of a
    // WebSocket connection, and every account's list of connections that
    // receive account updates.
    void (*csta_remove_session)(const str& session_id) = nullptr;
    void (*remove_browser_registration)(int32_t connection) = nullptr;
    void (*forget_connection_subscriptions)(int32_t connection) = nullptr;
    // The server half told that a SIP connection is closed; a tunnel's
    // record of a relayed connection's peer, and its index of the
    // connection, which for a removed tunnel gives the relayed connections
    // that go with it.
    void (*sip_stream_closed)(http_request& connection) = nullptr;
    void (*forget_tunnelled_connection)(int32_t connection) = nullptr;
    std::vector<int32_t> (*forget_tunnel_connection)(int32_t connection) = nullptr;
    // A REST connection's mark of asynchronous SIP requests.
    void (*forget_async_sip_connection)(int32_t connection) = nullptr;
    // A session restored for the mobile app counts as a successful login.
    void (*record_web_login)(http_request& connection, const http_session& session, bool success) = nullptr;
};

connection_services& connection_services_to_install();
const connection_services& web_connection_services();
