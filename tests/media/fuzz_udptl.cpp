// Fuzz target for the UDPTL and IFP reader: the input is a series of
// datagrams, each preceded by its length octet, read by one receiver (so
// sequence numbers, redundancy and gaps carry over).  Beyond not crashing:
// no data field handed on is longer than the datagram it came from.
#include <cstdint>
#include <cstdlib>

#include "media/fax/t38_packets.h"

namespace {
struct checker : t38_packet_sink {
    int limit = 0;
    void check(const str& s) const {
        if (s.length() > limit) abort();
    }
    void receive_hdlc(const str& octets, bool) override { check(octets); }
    void receive_t4_bits(const str& octets) override { check(octets); }
    void receive_t4_end(const str& octets) override { check(octets); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    t38_packets p;
    p.clear();
    checker c;
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        if (n > size - at) n = size - at;
        str datagram(data + at, static_cast<int>(n));
        at += n;
        c.limit = datagram.length();
        (void)p.receive_udptl(datagram, c);
    }
    return 0;
}
