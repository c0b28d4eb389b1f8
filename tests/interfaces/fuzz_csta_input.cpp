// Fuzz target for the input of a CSTA connection with the CSTA server
// installed: the bytes of one connection fed in reads of a length byte b
// and then 31 * b + 1 bytes (or what is left), twice: from a peer without a
// session, then from one that csta_trusted_ip gives a session of extension
// 40 (domain pbx.example, web password "secret", monitors of 41 and IVR
// node 500 allowed).  After every read the input left is less than a
// frame, or the connection closed with nothing left; every answer written
// is a whole frame.  Connections, sessions and monitors are emptied for
// every input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "interfaces/csta/csta_monitor_table.h"
#include "interfaces/installs.h"
#include "net/tcp_socket.h"
#include "system/registry.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"
#include "web/installs.h"
#include "web/streams/csta_frames.h"
#include "web/streams/csta_link.h"

namespace {

std::string written;
void collect_csta_output(int32_t, const ip_adr&, const str& data) { written.append(data.view()); }

void extension(int32_t domain, const char* name) {
    int32_t account = create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
    int32_t row = memory_table(table_id::extensions).new_row(false);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
    memory_table(table_id::extensions).set(row, str("web_pass"), str("secret"), db_write::none);
}

void feed(const uint8_t* data, size_t size, const char* peer) {
    http_request& c = connection_map()[1];
    c.connection_id = 1;
    c.protocol = listener_protocol::csta;
    c.peer = ip_adr::from_bytes(parse_ip_address(str(peer)), 40000);
    c.socket.attach_tunnel(2, c.peer, c.peer);
    size_t at = 0;
    while (at < size && !c.closed) {
        size_t n = static_cast<size_t>(data[at++]) * 31 + 1;
        if (n > size - at) n = size - at;
        c.input += str(data + at, static_cast<int>(n));
        at += n;
        process_csta(c);
        if (c.closed ? !c.input.empty() : c.input.length() > 65535 + csta_header_length) abort();
    }
    for (size_t i = 0; i < written.size();) {
        if (written.size() - i < 8) abort();
        size_t n = static_cast<uint8_t>(written[i + 2]) << 8 | static_cast<uint8_t>(written[i + 3]);
        if (n < 8 || n > written.size() - i) abort();
        i += n;
    }
    written.clear();
    connection_map().clear();
    session_map().clear();
    csta_monitor_table().delete_all();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = [] {
        init_tables();
        init_settings();
        install_accounts();
        install_web();
        install_interfaces();
        set_through_tunnel_sender(collect_csta_output);
        create_domain({str("pbx.example")});
        int32_t domain = find_domain_exact(str("pbx.example"));
        extension(domain, "40");
        extension(domain, "41");
        create_user(domain, 0, {str("500")}, str("ivrnodes"), true, false);
        ctrl_write_setting(setting_csta_trusted_ip, str("40@pbx.example:192.0.2.0/24"));
        return true;
    }();
    (void)installed;
    if (size > 1 << 20) return 0;
    feed(data, size, "198.51.100.1");
    feed(data, size, "192.0.2.1");
    return 0;
}
