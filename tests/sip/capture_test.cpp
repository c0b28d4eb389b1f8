// Printed INVITE, 200 and REGISTER messages checked by a real dissector:
// each message, completed as the control half completes it, is written into
// a packet capture inside an Ethernet, IPv4 and UDP frame, and tshark must
// dissect every frame as SIP without a malformed packet or an expert error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "print_util.h"
#include "test_util.h"
#include "tests/run_command.h"

namespace {

// The placeholders of the local side, as the control half fills them for a
// UDP socket on 192.0.2.1:5060.
str fill_placeholders(const str& text) {
    // Each call works on the result of the one before; none of the four values contains a brace,
    // so their order does not matter. A placeholder missing from this list would reach the capture
    // as literal text.
    return text.replace_all(str("{x-pre-adr}"), str("192.0.2.1"))
        .replace_all(str("{x-pre-port}"), str("5060"))
        .replace_all(str("{x-pre-trans}"), str("udp"))
        .replace_all(str("{x-pre-ipv}"), str("IP4"));
}

// Appends the low 16 bits of v in network byte order: 5060 is 0x13c4 and becomes the bytes 13 c4.
// Higher bits are lost, so callers must pass lengths that fit 16 bits.
void put16(std::string& out, unsigned v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xff);
}

// Shifts rather than copying memory, so the capture file is little-endian on every host:
// 0xa1b2c3d4 becomes d4 c3 b2 a1.
void put32_le(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Adds the bytes as big-endian 16-bit words to a running sum, leaving the carries for fold.
// Passing an earlier sum chains two buffers, which is correct only if the first has an even
// length. 32 bits suffice for a full datagram: 32768 words of 0xffff stay below 2^32.
uint32_t sum16(const std::string& bytes, uint32_t sum = 0) {
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t hi = static_cast<uint8_t>(bytes[i]);
        // An odd last byte counts as the high half of a word padded with zero: "abc" sums as
        // 0x6162 + 0x6300. The casts to uint8_t keep bytes above 0x7f from being sign-extended
        // where char is signed.
        uint32_t lo = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
        sum += hi << 8 | lo;
    }
    return sum;
}

// Adds the carries back into the low 16 bits, then inverts. One round can carry again, hence the
// loop: 0x2fffe gives 0x10000, then 1, and the result is 0xfffe.
unsigned fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return ~sum & 0xffff;
}

// One Ethernet frame with IPv4 (192.0.2.1 -> 192.0.2.2) and UDP 5060 -> 5060.
std::string udp_frame(const std::string& payload) {
    // The explicit lengths are needed because the addresses contain a zero byte, at which a plain
    // C string would end.
    const std::string src("\xc0\x00\x02\x01", 4), dst("\xc0\x00\x02\x02", 4);
    std::string udp;
    put16(udp, 5060);
    put16(udp, 5060);
    put16(udp, static_cast<unsigned>(8 + payload.size()));
    // The checksum field must be zero while the sum is taken; the result is written over it below.
    put16(udp, 0);
    udp += payload;
    // The UDP checksum also covers a pseudo header of both addresses, a zero byte, protocol 17 and
    // the UDP length. It is summed but never put into the frame, and its 12 bytes keep the words
    // of the datagram aligned.
    std::string pseudo = src + dst;
    pseudo += '\0';
    pseudo += '\x11';
    put16(pseudo, static_cast<unsigned>(udp.size()));
    unsigned check = fold(sum16(udp, sum16(pseudo)));
    // A zero in this field means that no checksum was sent, so a computed zero goes out as 0xffff,
    // its equal in one's complement.
    if (check == 0) check = 0xffff;
    udp[6] = static_cast<char>(check >> 8);
    udp[7] = static_cast<char>(check & 0xff);

    std::string ip;
    // Version 4 and a header of five 32-bit words, that is 20 bytes without options; the total
    // length below relies on the same 20.
    ip += '\x45';
    ip += '\0';
    put16(ip, static_cast<unsigned>(20 + udp.size()));
    put16(ip, 1);
    put16(ip, 0x4000);  // do not fragment
    ip += '\x40';
    ip += '\x11';
    put16(ip, 0);
    ip += src + dst;
    // The IP checksum covers the header alone, so it is taken before the payload is joined on and
    // while bytes 10 and 11 are still zero.
    unsigned ip_check = fold(sum16(ip));
    ip[10] = static_cast<char>(ip_check >> 8);
    ip[11] = static_cast<char>(ip_check & 0xff);

    // Destination and source MAC, then EtherType 0x0800 for IPv4. The length of 14 is spelled out
    // because of the zero bytes.
    std::string frame("\x02\x00\x00\x00\x00\x02\x02\x00\x00\x00\x00\x01\x08\x00", 14);
    return frame + ip + udp;
}

// Builds the whole file in memory: a 24-byte file header, then a 16-byte record header before each
// frame. It returns void because ASSERT_NE can only be used in such a function.
void write_pcap(const std::string& path, const std::vector<std::string>& payloads) {
    std::string out;
    put32_le(out, 0xa1b2c3d4);
    out += std::string("\x02\x00\x04\x00", 4);  // version 2.4
    put32_le(out, 0);
    put32_le(out, 0);
    put32_le(out, 65535);
    put32_le(out, 1);  // Ethernet
    // A fixed start time, one second further per frame, makes the file the same on every run for
    // the same payloads.
    uint32_t t = 1700000000;
    for (const std::string& p : payloads) {
        std::string frame = udp_frame(p);
        put32_le(out, t++);
        put32_le(out, 0);
        // Captured length and length on the wire are equal, which tells the dissector that no
        // frame was cut short.
        put32_le(out, static_cast<uint32_t>(frame.size()));
        put32_le(out, static_cast<uint32_t>(frame.size()));
        out += frame;
    }
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(out.data(), 1, out.size(), f);
    fclose(f);
}

const char* const offer =
    "v=0\r\no=alice 2890844526 2890844526 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
    "m=audio 49170 RTP/AVP 0 8 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=ptime:20\r\na=sendrecv\r\n";

std::vector<std::string> printed_messages() {
    std::vector<std::string> out;
    // Prints for UDP, joins the pieces and fills the placeholders, so that the dissector sees
    // final addresses and not template text.
    auto add = [&](sip_message& m) {
        out.push_back(std::string(fill_placeholders(join_items(m.print(str("udp")))).view()));
    };

    sip_message invite =
        sip_message::request(sip_invite_str, name_addr(str("\"Alice\" <sip:alice@example.com>;tag=9fxced76sl")),
                             name_addr(str("<sip:bob@example.com>")), str("3848276298220188511@192.0.2.1"), str());
    invite.request_uri.assign(str("sip:bob@192.0.2.2"));
    invite.set_cseq(1);
    invite.via().push_back(str("SIP/2.0/UDP {x-pre-adr}:{x-pre-port};branch=z9hG4bKnashds8;rport"));
    invite.contact().push_back(name_addr(str("<sip:alice@{x-pre-adr}:{x-pre-port};transport={x-pre-trans}>")));
    invite.add_header(str("Allow"), str(), str("INVITE, ACK, CANCEL, BYE, REFER, OPTIONS"));
    invite.add_header(str("User-Agent"), str(), str("calvorn"));
    invite.bodies().push_back(sip_body_part::from_sdp(sdp_session(str(offer))));
    // The response is derived from the INVITE, which is why the INVITE is filled in completely
    // before this call.
    sip_message ok = sip_message::response(200, str("OK"), invite);
    ok.to().set_tag(str("8321234356"));
    ok.contact().push_back(name_addr(str("<sip:bob@{x-pre-adr}:{x-pre-port}>")));
    ok.bodies().push_back(sip_body_part::from_sdp(sdp_session(str(offer))));
    add(invite);
    add(ok);

    sip_message reg =
        sip_message::request(sip_register_str, name_addr(str("<sip:alice@example.com>;tag=a73kszlfl")),
                             name_addr(str("<sip:alice@example.com>")), str("1j9FpLxk3uxtm8tn@192.0.2.1"), str());
    reg.request_uri.assign(str("sip:example.com"));
    reg.set_cseq(1);
    reg.via().push_back(str("SIP/2.0/UDP {x-pre-adr}:{x-pre-port};branch=z9hG4bKnashd92"));
    name_addr contact(str("<sip:alice@{x-pre-adr}:{x-pre-port}>"));
    contact.set_parameter(str("expires"), str("3600"));
    // The value is given without quotes, while the test looks for it in quotes in the dissected
    // Contact, so printing has to add them.
    contact.set_parameter(str("+sip.instance"), str("<urn:uuid:00000000-0000-1000-8000-000A95A0E128>"));
    reg.contact().push_back(contact);
    reg.set_expires(str("3600"));
    add(reg);
    return out;
}

TEST(capture, tshark_finds_no_malformed_frame) {
    std::vector<std::string> messages = printed_messages();
    ASSERT_EQ(messages.size(), 3u);
    write_pcap("sip.pcap", messages);
    // Fixed preferences and no personal configuration, so the run never
    // depends on (or asks about) the account that runs it.
    int status = 0;
    // Checksum validation is switched on explicitly, as the searches for a bad status below mean
    // little without it. Port 5060 is bound to SIP, and stderr is merged in so that a failed run
    // shows its reason in the assertion text.
    std::string out =
        run_command("HOME=. tshark -n -r sip.pcap -V -d udp.port==5060,sip -o ip.check_checksum:TRUE "
                    "-o udp.check_checksum:TRUE -o sip.display_raw_text:FALSE 2>&1 </dev/null",
                    &status);
    ASSERT_EQ(status, 0) << out;
    // The closing bracket is part of the search, so the two lines stand for different frames: the
    // INVITE and 200 carry SDP, the REGISTER does not.
    EXPECT_NE(out.find("[Protocols in frame: eth:ethertype:ip:udp:sip:sdp]"), std::string::npos) << out;
    EXPECT_NE(out.find("[Protocols in frame: eth:ethertype:ip:udp:sip]"), std::string::npos) << out;
    EXPECT_EQ(out.find("Malformed"), std::string::npos) << out;
    // Only expert entries of severity Error fail the test; notes and warnings may appear in the
    // output.
    EXPECT_EQ(out.find("[Expert Info (Error"), std::string::npos) << out;
    EXPECT_EQ(out.find("status: Bad"), std::string::npos) << out;
    EXPECT_EQ(out.find("Status: Bad"), std::string::npos) << out;
    EXPECT_NE(out.find("Request-Line: INVITE sip:bob@192.0.2.2 SIP/2.0"), std::string::npos) << out;
    EXPECT_NE(out.find("Status-Line: SIP/2.0 200 OK"), std::string::npos) << out;
    EXPECT_NE(out.find("Request-Line: REGISTER sip:example.com SIP/2.0"), std::string::npos) << out;
    EXPECT_NE(out.find("Media Attribute (a): rtpmap:0 PCMU/8000"), std::string::npos) << out;
    EXPECT_NE(out.find("Contact parameter: +sip.instance=\"<urn:uuid:00000000-0000-1000-8000-000A95A0E128>\""),
              std::string::npos)
        << out;
}

}  // namespace
