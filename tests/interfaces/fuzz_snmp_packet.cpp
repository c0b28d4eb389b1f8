// Fuzz target for the SNMP agent: every input is one datagram handed to
// snmp_process_packet from a trusted source (the agent's own socket on
// loopback, so that the answer comes back to it), with trunk 1 of type
// "register" and two legs in the tables.  Beyond not crashing: at most one
// answer per datagram, and an answer is a whole BER SEQUENCE that carries
// the configured community.
#include <cstdint>
#include <cstdlib>

#include "core/ber.h"
#include "db/schema.h"
#include "interfaces/snmp/snmp_agent.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"
#include "system/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static udp_socket socket;
    static ip_adr self;
    static bool ready = [] {
        init_settings();
        init_tables();
        ctrl_write_registry(setting_ip_snmp_community, str("public"), false);
        ctrl_write_registry(setting_snmp_trusted_ip, str(" 127.0.0.1\n"), false);
        db_table& trunks = memory_table(table_id::trunks);
        int32_t trunk = trunks.new_row(false);
        trunks.set(trunk, str("type"), str("register"), db_write::none);
        db_table& legs = memory_table(table_id::legs);
        for (int i = 0; i < 2; ++i) legs.set(legs.new_row(false), str("trunk"), str(trunk, 0), db_write::none);
        str loopback("\x7f\x00\x00\x01", 4);
        if (!socket.open(0, loopback, false)) abort();
        self = ip_adr::from_bytes(loopback, socket.local_port());
        return true;
    }();
    (void)ready;
    if (size > 65507) return 0;
    snmp_process_packet(socket, str(data, static_cast<int>(size)), self);
    str answer;
    ip_adr from;
    if (socket.receive(answer, from)) {
        int32_t tag = 0;
        str rest = answer, value;
        if (!ber_read_tlv(rest, tag, value) || tag != ber_sequence || !rest.empty()) abort();
        if (value.substr(3, 8) != str("\x04\x06public", 8)) abort();
    }
    str more;
    if (socket.receive(more, from)) abort();
    return 0;
}
