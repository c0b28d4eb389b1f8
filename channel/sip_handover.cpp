#include "channel/sip_handover.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"

namespace {
// An address as a nested list: its bytes, then its port.
void address(msg_writer& w, msg_tag::tag tag, const ip_adr& a) {
    w.open(tag);
    w.text(msg_tag::address, a.address);
    w.number(msg_tag::transport_port, a.port);
    w.close();
}
}  // namespace

void post_sip_packet(const str& key, const str& packet, const ip_adr& source, const ip_adr& local, const str& transport,
                     const str& peer_name, uint64_t waited_ns, bool shedding_decided) {
    msg_writer w(packet.length() + 128);
    w.open(srv_command::soap_receive_packet);
    w.text(msg_tag::key, key);
    w.text(msg_tag::packet, packet);
    address(w, msg_tag::source_address, source);
    address(w, msg_tag::local, local);
    w.text(msg_tag::packet_transport, transport);
    if (!peer_name.empty()) w.text(msg_tag::peer_name, peer_name);
    if (shedding_decided) w.number(msg_tag::shedding_decided, 1);
    pbxsrv_post(w.take(), waited_ns);
}

void post_pcap_sip(int32_t index, const str& packet, const ip_adr& source, const ip_adr& destination) {
    msg_writer w(packet.length() + 96);
    w.open(srv_command::soap_pcap_sip);
    w.number(msg_tag::pcap_index, index);
    w.text(msg_tag::packet, packet);
    address(w, msg_tag::source_address, source);
    address(w, msg_tag::local, destination);
    pbxsrv_post(w.take());
}
