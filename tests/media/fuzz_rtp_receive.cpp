// Fuzz target for the receive path of a call port: any datagram on the
// RTP socket (STUN, DTLS, RTCP, ZRTP, RTP with any CSRC count and header
// extension) goes through on_rtp and on to a connected port.  The first
// input byte chooses the set-up: bit 0 the peer in RTP pass-through mode,
// bit 1 payload type 96 relayed, bit 2 telephone events known on type 101,
// bit 3 the port in proxy mode, bit 4 the datagram comes from a second
// address.  The rest is the datagram.  Beyond not crashing: the header walk
// never reads past the datagram (AddressSanitizer in the replay build), a
// dropped packet is not counted, and once a source is learnt (the clock
// stands still, so it never goes quiet) a datagram of the other address is
// neither counted, nor learnt, nor sent on to the peer.
#include <cstdint>
#include <cstdlib>

#include "core/named_mutex.h"
#include "core/timer.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/rtp_header.h"

namespace {

struct two_ports {
    int32_t a = -1, b = -1;
    two_ports() {
        register_codecs();
        create_call_ports();
        a = allocate_call_port(str("fuzz-a"), str("ta"));
        b = allocate_call_port(str("fuzz-b"), str("tb"));
        for (int32_t i : {a, b}) {
            call_port& p = call_ports[static_cast<size_t>(i)];
            p.prepare_dialog(i == a ? str("fuzz-a") : str("fuzz-b"));
            p.srtp_tx_key.clear();
            p.ptime = 20;
            p.codec = codec_pcmu;
            add_payload_mapping(p.payload_maps, 0, codec_pcmu);
            add_payload_mapping(p.payload_maps, 8, codec_pcma);
            add_payload_mapping(p.payload_maps, 3, codec_gsm);
            add_payload_mapping(p.payload_maps, 101, codec_te8000);
        }
        call_ports[static_cast<size_t>(a)].set_rtp_dest({b});
        call_ports[static_cast<size_t>(b)].set_rtp_dest({a});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static two_ports ports;
    if (size < 1 || size > 1 << 16) return 0;
    call_port& a = call_ports[static_cast<size_t>(ports.a)];
    call_port& b = call_ports[static_cast<size_t>(ports.b)];
    uint8_t mode = data[0];
    b.pt_mode = mode & 1;
    a.relay_payload_types.clear();
    if (mode & 2) a.relay_payload_types.insert(96);
    a.rfc4733_payload_types.clear();
    if (mode & 4) a.rfc4733_payload_types.push_back(101);
    a.proxy_mode = mode & 8;
    str datagram(data + 1, static_cast<int>(size - 1));
    uint32_t before = a.rx_packets, peer_sent = b.tx_packets;
    ip_adr source = ip_adr::from_bytes(str(mode & 16 ? "\x7F\x00\x00\x02" : "\x7F\x00\x00\x01", 4), 4000);
    ip_adr learnt = a.rtp_learned_adr;
    bool foreign = !learnt.is_empty() && !(learnt == source);
    a.on_rtp(datagram, source, 1000000000);
    bool walk_fits = rtp_header_length(datagram) >= 0;
    if (a.rx_packets != before && !walk_fits && !a.proxy_mode) abort();
    if (foreign && (a.rx_packets != before || b.tx_packets != peer_sent || !(a.rtp_learned_adr == learnt))) abort();
    // Reports to the control half go nowhere here; left queued they would
    // pile up from input to input.
    while (http_thread_queue.size() > 0) http_thread_queue.next();
    return 0;
}
