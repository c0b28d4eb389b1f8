// A web connection for the web server's unit tests: a relayed socket whose
// writes the test collects (`sent`), and the requests that reach the
// dispatcher (`dispatched`), with an answer of the test's own (`answer`).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ip_adr.h"
#include "net/tcp_socket.h"
#include "system/registry.h"
#include "tests/test_util.h"
#include "web/http/request_dispatch.h"
#include "web/http_request.h"

inline std::string& sent() {
    static std::string s;
    return s;
}
inline std::vector<std::string>& dispatched() {
    static std::vector<std::string> d;
    return d;
}
// What the test answers each request with (empty: the request is only
// recorded).
inline void (*answer)(http_request& connection, const str& request) = nullptr;

inline void collect_sent(int32_t, const ip_adr&, const str& data) { sent().append(data.view()); }
inline void record_request(http_request& c, const str& request) {
    dispatched().push_back(std::string(request.view()));
    if (answer) answer(c, request);
}

// A connection of that id and protocol from 192.0.2.1:40000, whose writes
// go to sent().
inline http_request& captured_connection(int32_t id, listener_protocol protocol = listener_protocol::web) {
    set_through_tunnel_sender(collect_sent);
    request_dispatch_test_handler = record_request;
    http_request& c = connection_map()[id];
    c.connection_id = id;
    c.protocol = protocol;
    c.peer = ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 40000);
    c.local = ip_adr::from_bytes(parse_ip_address(str("192.0.2.2")), 80);
    c.socket.attach_tunnel(1000 + id, c.peer, c.local);
    return c;
}

// The dispatcher's test handler outlives the case that set it when the
// whole program runs in one process: every case starts with requests going
// to the server's own dispatch again, and no answer of the test's own.
struct real_dispatch_listener : testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        request_dispatch_test_handler = nullptr;
        answer = nullptr;
    }
};
inline const bool real_dispatch_listener_added = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new real_dispatch_listener);
    return true;
}();

// How often `part` occurs in `whole`.
inline int occurrences(const std::string& whole, const std::string& part) {
    int n = 0;
    for (size_t at = whole.find(part); at != std::string::npos; at = whole.find(part, at + 1)) ++n;
    return n;
}
