// Fuzz target for the TFTP server's datagrams, which any host on the
// network may send.  Input: records of a 2-byte big-endian length and that
// many bytes; the first is a datagram to a server port, the others arrive
// on the transfer it started, from its client (every fourth from another
// port).  Beyond not crashing: at most the transfer limit runs, no upload
// holds more than its limit, and only safe names are written to the
// "tftp" folder.
#include <cstdint>
#include <cstdlib>

#include "../fuzz_scratch.h"
#include "core/file.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "provisioning/tftp_server.h"
#include "system/registry.h"

namespace {


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = enter_fuzz_scratch("tftp_datagrams");
    if (size > 65536 || !ready) return 0;
    static udp_socket* server = nullptr;
    static ip_adr client;
    if (!server) {
        init_tables();
        reset_registry_for_test();
        ctrl_write_setting(setting_tftp_write, str("true"));
        write_file(str("folder file"), str("tftp/a.txt"));
        server = new udp_socket;
        if (!server->open(0, parse_ip_address(str("127.0.0.1")))) abort();
        client = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 9);  // discard
    }
    str input(data, static_cast<int>(size));
    int at = 0, n = 0;
    while (at + 2 <= input.length()) {
        int length = input.at(at) << 8 | input.at(at + 1);
        str datagram = input.substr(at + 2, length);
        at += 2 + length;
        if (n++ == 0) {
            tftp_receive(*server, datagram, client);
        } else if (!tftp_transfers().empty()) {
            ip_adr from = client;
            if (n % 4 == 0) from.port = 10;
            tftp_transfer_input(tftp_transfers().front(), datagram, from);
        }
        if (static_cast<int32_t>(tftp_transfers().size()) > tftp_transfer_limit) abort();
        for (const tftp_transfer& t : tftp_transfers())
            if (t.received.length() > tftp_upload_limit) abort();
    }
    if (path_exists(str("a.txt")) || path_exists(str("tftp/../b"))) abort();
    tftp_transfers().clear();
    return 0;
}
