// Fuzz target for the SIP input of accepted TCP/TLS connections.  The input
// is a sequence of reads: a length byte b and then 300 * b + 1 bytes (or
// what is left), fed one read at a time to a connection record
// without a socket, as the web server appends what it received.  After
// every read, and the server queue drained whole (one pass hands on a
// bounded batch, the rest waits for the next):
//  - a closed connection holds no input, and an open one holds no more
//    than the cap;
//  - every message handed over is complete by itself (its own framing
//    gives it back whole) and is found in what was sent, after the one
//    before it.
// The reads stop when the connection is closed (its socket is released).
// The filter's lists and the failure counts are emptied for every input,
// so that the failures counted for the record's peer never blacklist it
// for the next one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/message_framing.h"
#include "system/ipfilter.h"
#include "web/streams/sip_stream.h"

namespace {
std::string sent;
size_t cursor = 0;  // in `sent`, after the last message handed over
bool bad_packet = false;
void record(const str& payload) {
    str packet = msg_fields(payload).text(msg_tag::packet);
    if (!(message_complete(packet, 1) == packet)) bad_packet = true;
    size_t found = sent.find(packet.view(), cursor);
    if (found == std::string::npos)
        bad_packet = true;
    else
        cursor = found + static_cast<size_t>(packet.length());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    static bool installed = [] {
        set_srv_command_handler(srv_command::soap_receive_packet, record);
        return true;
    }();
    (void)installed;
    http_request connection;
    connection.connection_id = 3;
    connection.protocol = listener_protocol::sip;
    connection.is_tls = size % 2 == 1;
    ipfilter_reset_for_test();
    sent.clear();
    cursor = 0;
    bad_packet = false;
    size_t at = 0;
    while (at < size && !connection.closed) {
        size_t n = static_cast<size_t>(data[at]) * 300 + 1;
        ++at;
        if (n > size - at) n = size - at;
        str bytes(data + at, static_cast<int>(n));
        at += n;
        sent.append(bytes.view());
        connection.input += bytes;
        receive_sip_stream(connection);
        while (pbxsrv_queue_size() > 0) pbxsrv_soap();
        if (bad_packet) abort();
        if (connection.closed && !connection.input.empty()) abort();
        if (connection.input.length() > sip_stream_limit) abort();
    }
    return 0;
}
