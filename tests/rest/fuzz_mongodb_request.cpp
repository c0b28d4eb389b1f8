// Fuzz target for the MongoDB connection resource: one POST body through
// /rest/system/mongodb for the system administrator, with stand-in clients
// under every key.  Beyond not crashing: every request gets exactly one
// answer, and what reaches a client is in form: "connect" an IP address
// and a port from 1 to 65535, "insert" a "<database>.<collection>" name
// and a document whose length field equals its size and whose last byte
// is 0.
#include <cstdint>
#include <cstdlib>

#include "core/address_text.h"
#include "fuzz_answers.h"
#include "rest/mongodb_connections.h"
#include "tests/fuzz_scratch.h"
#include "web/connection_lifetime.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

bool connect(const str&, const str& server, int32_t port, bool) {
    if (is_host_name(server) || port < 1 || port > 65535) abort();
    return true;
}

bool insert(const str&, const str& collection, const str& document) {
    int dot = collection.find_char('.');
    if (dot <= 0 || dot + 1 >= collection.length()) abort();
    int n = document.length();
    if (n < 5 || document.at(n - 1) != 0) abort();
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<uint8_t>(document.at(i));
    if (length != static_cast<uint32_t>(n)) abort();
    return true;
}

bool found(const str&) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        enter_fuzz_scratch("mongodb_request");
        set_through_tunnel_sender(fuzz_collect);
        mongodb_admin_services& s = mongodb_admin_services_to_install();
        s.connect = connect;
        s.insert = insert;
        s.close = found;
        s.remove = found;
        http_session admin;
        admin.level = session_level_system_admin;
        session_map()[str("s1")] = admin;
        return true;
    }();
    (void)ready;
    if (size > 16384) return 0;
    http_request& c = fuzz_connection("POST /rest/system/mongodb HTTP/1.1\r\nHost: pbx.example\r\n");
    c.set_session(str("s1"));
    rest_system_mongodb(c, str("POST"), str(data, static_cast<int>(size)), str());
    if (fuzz_status_lines(fuzz_sent_bytes()) != 1) abort();
    connection_map().clear();
    return 0;
}
