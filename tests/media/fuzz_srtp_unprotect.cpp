// Fuzz target for the receiving side of SRTP and SRTCP.  The first input
// byte chooses the case: bit 0 SRTCP instead of RTP, bits 1-2 the tag
// length (0, 4, 10, 10), bit 3 a 2-byte MKI, bit 4 "seal first" (the rest
// is protected with the sending context so the tag is right and the
// decryption path runs, and must then come back unchanged), bits 5-7 with
// the second byte the RTP header length handed over (any value, also
// outside the packet).  The rest is the datagram.  Beyond not crashing:
// an accepted packet is never longer than the datagram.
#include <cstdint>
#include <cstdlib>

#include "media/srtp/srtp_packets.h"

namespace {

struct contexts {
    srtp_context tx, rx;
    contexts() {
        aes_build_tables();
        str key("0123456789abcdef", 16), salt("ABCDEFGHIJKLMN", 14);
        derive_srtp_keys(tx, key, salt, str("\x11\x22\x33\x44", 4));
        derive_srtp_keys(rx, key, salt, str(static_cast<unsigned char>(0), 4));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static contexts keyed;
    if (size < 2 || size > 1 << 16) return 0;
    uint8_t mode = data[0];
    int header_length = (mode >> 5) << 8 | data[1];
    str datagram(data + 2, static_cast<int>(size - 2));
    srtp_context& rx = keyed.rx;
    static const int32_t tag_lengths[] = {0, 4, 10, 10};
    rx.tag_length = keyed.tx.tag_length = tag_lengths[mode >> 1 & 3];
    rx.mki_length = mode & 8 ? 2 : 0;
    bool rtcp = mode & 1;
    bool seal = mode & 16;
    str plain = datagram;
    if (seal && !rx.mki_length) {
        // A sender puts its own SSRC into the header.
        keyed.tx.ssrc = datagram.substr(rtcp ? 4 : 8, 4);
        if (rtcp)
            srtcp_protect_packet(keyed.tx, datagram, static_cast<uint32_t>(datagram.at(0)) << 8 | 1);
        else
            srtp_protect_packet(keyed.tx, datagram, header_length, static_cast<uint32_t>(datagram.at(2) << 8 | datagram.at(3)));
    }
    int before = datagram.length();
    srtp_verdict v = rtcp ? srtcp_unprotect_packet(rx, datagram)
                          : srtp_unprotect_packet(rx, datagram, header_length, srtp_stream::media);
    if (v == srtp_verdict::accepted && datagram.length() > before) abort();
    // A packet sealed by the sender with a full header comes back as it was
    // unless the window already saw its index.
    if (seal && !rx.mki_length && v == srtp_verdict::accepted && !(datagram == plain) &&
        (rtcp ? plain.length() >= 8 : header_length >= 12 && header_length <= plain.length()))
        abort();
    return 0;
}
