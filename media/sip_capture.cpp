// The call ports as the SIP receive path and the capture command see them.
#include "media/sip_capture.h"

#include "channel/message.h"
#include "media/call_port_table.h"

namespace {
constexpr int capture_item_address = 4, capture_item_destination = 45, capture_item_index = 64,
              capture_item_packet = 73, capture_item_port = 101, capture_item_source = 134;

ip_adr capture_address(const msg_fields& f, int tag) {
    msg_fields a = f.nested(tag);
    return ip_adr::from_bytes(a.text(capture_item_address), a.to_int(capture_item_port));
}

bool capture_index_valid(int32_t index) { return index >= 0 && index < call_port_count; }
}  // namespace

void soap_pcap_sip(const str& payload) {
    msg_fields f(payload);
    int32_t index = f.has(capture_item_index) ? f.to_int(capture_item_index) : call_port_count;
    call_port_capture_sip(index, f.text(capture_item_packet), capture_address(f, capture_item_source),
                          capture_address(f, capture_item_destination));
}

int32_t call_port_domain(int32_t index) {
    return capture_index_valid(index) ? static_cast<int32_t>(call_ports[static_cast<size_t>(index)].domain) : 0;
}

void call_port_capture_sip(int32_t index, const str& packet, const ip_adr& source, const ip_adr& destination) {
    if (capture_index_valid(index)) call_ports[static_cast<size_t>(index)].pcap_add_sip(packet, source, destination);
}

bool call_port_holds_call_id(const str& call_id) { return call_port_map.count(call_id) != 0; }
