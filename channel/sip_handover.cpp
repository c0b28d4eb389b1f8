#include "channel/sip_handover.h"

#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"

namespace {
constexpr int item_address = 4;
constexpr int item_local = 45;
constexpr int item_index = 64;
constexpr int item_key = 66;
constexpr int item_packet = 73;
constexpr int item_port = 101;
constexpr int item_source = 134;
constexpr int item_transport = 145;
constexpr int item_peer_name = 146;

// An address as a nested list: its bytes, then its port.
void address(msg_writer& w, int tag, const ip_adr& a) {
    w.open(tag);
    w.text(item_address, a.address);
    w.number(item_port, a.port);
    w.close();
}
}  // namespace

void post_sip_packet(const str& key, const str& packet, const ip_adr& source, const ip_adr& local,
                     const str& transport, const str& peer_name) {
    msg_writer w(packet.length() + 128);
    w.open(static_cast<int>(srv_command::soap_receive_packet));
    w.text(item_key, key);
    w.text(item_packet, packet);
    address(w, item_source, source);
    address(w, item_local, local);
    w.text(item_transport, transport);
    if (!peer_name.empty()) w.text(item_peer_name, peer_name);
    pbxsrv_post(w.take());
}

void post_pcap_sip(int32_t index, const str& packet, const ip_adr& source, const ip_adr& destination) {
    msg_writer w(packet.length() + 96);
    w.open(static_cast<int>(srv_command::soap_pcap_sip));
    w.number(item_index, index);
    w.text(item_packet, packet);
    address(w, item_source, source);
    address(w, item_local, destination);
    pbxsrv_post(w.take());
}
