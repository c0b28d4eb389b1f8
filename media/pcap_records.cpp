// Capture file records (pcap_records.h).
#include "media/pcap_records.h"

namespace {

// The 16-bit length fields end at 65535. IPv4 counts its own 20-byte header and the 8 of UDP,
// leaving 65507; the IPv6 field leaves its header out, so only the 8 come off.
constexpr int pcap_max_payload_v4 = 65507;
constexpr int pcap_max_payload_v6 = 65527;

// Shifting the bytes out one by one gives the same file on hosts of either byte order.
void pcap_put_le32(str& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

void pcap_put_le16(str& out, uint16_t v) {
    out += static_cast<char>(v);
    out += static_cast<char>(v >> 8);
}

void pcap_put_be16(str& out, uint32_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// Exactly n address bytes (missing ones zero).
void pcap_put_address(str& out, const str& address, int n) {
    for (int i = 0; i < n; ++i) out += static_cast<char>(address.at(i));
}

const uint8_t* pcap_bytes_at(const str& s, int at) { return reinterpret_cast<const uint8_t*>(s.c_str()) + at; }

}  // namespace

// Sums big-endian 16-bit words in 64 bits and folds the carries back, so none is lost. An odd last
// byte counts as a high byte: 01 02 03 gives 0x0102 + 0x0300 = 0x0402. When a sum is built from
// several calls, only the last may have an odd length.
uint32_t pcap_checksum_add(uint32_t sum, const uint8_t* bytes, int n) {
    uint64_t total = sum;
    int i = 0;
    for (; i + 1 < n; i += 2) total += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (i < n) total += static_cast<uint32_t>(bytes[i] << 8);
    while (total >> 32) total = (total & 0xFFFFFFFF) + (total >> 32);
    return static_cast<uint32_t>(total);
}

uint16_t pcap_checksum_finish(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    uint16_t result = static_cast<uint16_t>(~sum);
    // In UDP a checksum of 0 means that none was computed, and 0xFFFF is its equal in one's
    // complement. The sum 0x1FFFE folds to 0xFFFF, whose complement 0 is therefore returned as
    // 0xFFFF.
    return result == 0 ? 0xFFFF : result;
}

str pcap_file_header() {
    str out;
    pcap_put_le32(out, 0xA1B2C3D4);
    pcap_put_le16(out, 2);
    pcap_put_le16(out, 4);
    pcap_put_le32(out, 0);
    pcap_put_le32(out, 0);
    pcap_put_le32(out, 65535);
    pcap_put_le32(out, 1);
    return out;
}

str pcap_record(uint64_t time_us, const ip_adr& source, const ip_adr& destination, const str& payload) {
    if (source.address.empty() || destination.address.empty()) return str();
    bool v6 = source.address.length() == 16;
    int n = payload.length();
    if (n > (v6 ? pcap_max_payload_v6 : pcap_max_payload_v4)) return str();
    // The headers ahead of the payload: Ethernet 14, IP 40 or 20, UDP 8.
    int captured = n + (v6 ? 62 : 42);
    str out;
    out.reserve(16 + captured);
    pcap_put_le32(out, static_cast<uint32_t>(time_us / 1000000));
    pcap_put_le32(out, static_cast<uint32_t>(time_us % 1000000));
    pcap_put_le32(out, static_cast<uint32_t>(captured));
    // Captured and wire length are the same because payloads are never cut.
    pcap_put_le32(out, static_cast<uint32_t>(captured));
    // Ethernet: no hardware addresses, the IP type.
    out += str(static_cast<unsigned char>(0), 12);
    pcap_put_be16(out, v6 ? 0x86DD : 0x0800);
    int udp_length = n + 8;
    // Remembered because the checksums are computed over bytes already written, and patched in
    // afterwards.
    int ip_at = out.length();
    if (v6) {
        out += str(static_cast<char>(0x60), static_cast<char>(0), static_cast<char>(0), static_cast<char>(0));
        pcap_put_be16(out, static_cast<uint32_t>(udp_length));
        out += static_cast<char>(17);
        out += static_cast<char>(1);
        pcap_put_address(out, source.address, 16);
        pcap_put_address(out, destination.address, 16);
    } else {
        // Version 4 with a header of five 32-bit words, that is 20 bytes and no options.
        out += static_cast<char>(0x45);
        out += '\0';
        // Total length: 20 for the IP header, 8 for UDP and the payload, so 172 payload bytes give
        // 200.
        pcap_put_be16(out, static_cast<uint32_t>(n + 28));
        pcap_put_be16(out, 0);
        pcap_put_be16(out, 0x4000);
        out += static_cast<char>(64);
        out += static_cast<char>(17);
        // The checksum field must be zero while the header is summed; the result then goes to
        // bytes 10 and 11.
        pcap_put_be16(out, 0);
        pcap_put_address(out, source.address, 4);
        pcap_put_address(out, destination.address, 4);
        uint16_t sum = pcap_checksum_finish(pcap_checksum_add(0, pcap_bytes_at(out, ip_at), 20));
        out.set_at(ip_at + 10, static_cast<uint8_t>(sum >> 8));
        out.set_at(ip_at + 11, static_cast<uint8_t>(sum));
    }
    int udp_at = out.length();
    pcap_put_be16(out, static_cast<uint32_t>(source.port) & 0xFFFF);
    pcap_put_be16(out, static_cast<uint32_t>(destination.port) & 0xFFFF);
    pcap_put_be16(out, static_cast<uint32_t>(udp_length));
    // Stays zero over IPv4, where the UDP checksum is optional. IPv6 requires one, so it is filled
    // in below once the payload is in place.
    pcap_put_be16(out, 0);
    out += payload;
    if (v6) {
        // Pseudo-header: source, destination, UDP length, next header 17.
        uint32_t sum = pcap_checksum_add(0, pcap_bytes_at(out, ip_at + 8), 32);
        // The pseudo-header's length field has 32 bits; its upper half is zero because the payload
        // limit keeps `udp_length` within 16.
        uint8_t tail[8] = {0, 0, static_cast<uint8_t>(udp_length >> 8), static_cast<uint8_t>(udp_length), 0, 0, 0, 17};
        sum = pcap_checksum_add(sum, tail, 8);
        // Summed last because the payload may have an odd length.
        sum = pcap_checksum_add(sum, pcap_bytes_at(out, udp_at), 8 + n);
        uint16_t checksum = pcap_checksum_finish(sum);
        out.set_at(udp_at + 6, static_cast<uint8_t>(checksum >> 8));
        out.set_at(udp_at + 7, static_cast<uint8_t>(checksum));
    }
    return out;
}
