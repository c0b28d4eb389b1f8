// What the REST fuzz targets share: their connection (id 1, from
// 192.0.2.1, its answers through the tunnel sender), the bytes it sends and
// the count of answers in them.
#pragma once

#include <string>

#include "net/ip_adr.h"
#include "web/connection_lifetime.h"
#include "web/http_request.h"

inline std::string& fuzz_sent_bytes() {
    static std::string s;
    return s;
}

inline void fuzz_collect(int32_t, const ip_adr&, const str& data) { fuzz_sent_bytes().append(data.view()); }

inline int fuzz_status_lines(const std::string& text) {
    int n = 0;
    for (size_t at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1)) ++n;
    return n;
}

// The connection of a request whose head is `request`, its sent bytes
// emptied.
inline http_request& fuzz_connection(const char* request) {
    fuzz_sent_bytes().clear();
    http_request& c = connection_map()[1];
    c.connection_id = 1;
    c.reply_protocol = str("HTTP/1.1");
    c.request = str(request);
    c.peer = ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 40000);
    c.socket.attach_tunnel(9, c.peer, ip_adr());
    return c;
}
