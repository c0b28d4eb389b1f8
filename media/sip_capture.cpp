// The call ports as the SIP receive path and the capture command see them.
#include "media/sip_capture.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "media/call_port/call_port_table.h"

namespace {
ip_adr capture_address(const msg_fields& f, int tag) {
    msg_fields a = f.nested(tag);
    return ip_adr::from_bytes(a.text(msg_tag::address), a.to_int(msg_tag::transport_port));
}

bool capture_index_valid(int32_t index) { return index >= 0 && index < call_port_count; }
}  // namespace

void soap_pcap_sip(const str& payload) {
    msg_fields f(payload);
    int32_t index = f.has(msg_tag::pcap_index) ? f.to_int(msg_tag::pcap_index) : call_port_count;
    call_port_capture_sip(index, f.text(msg_tag::packet), capture_address(f, msg_tag::source_address),
                          capture_address(f, msg_tag::local));
}

void soap_set_pcap(const str& payload) {
    srv_run_mutex.must_own("soap_set_pcap", 1);
    msg_fields f(payload);
    int32_t index = lookup_index(f.text(msg_tag::port));
    if (capture_index_valid(index))
        call_ports[static_cast<size_t>(index)].pcap_start(f.to_int(msg_tag::capture_id), f.text(msg_tag::file_prefix));
}

int32_t call_port_domain(int32_t index) {
    return capture_index_valid(index) ? static_cast<int32_t>(call_ports[static_cast<size_t>(index)].domain) : 0;
}

void call_port_capture_sip(int32_t index, const str& packet, const ip_adr& source, const ip_adr& destination) {
    if (capture_index_valid(index)) call_ports[static_cast<size_t>(index)].pcap_add_sip(packet, source, destination);
}

bool call_port_holds_call_id(const str& call_id) { return call_port_map.count(call_id) != 0; }
