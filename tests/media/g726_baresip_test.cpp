// G726-32 against a real phone: baresip (Debian baresip-core with its g726
// module) answers a call on loopback that this test places with a few
// hand-made SIP messages, offering only "G726-32/8000".  Each side sends a
// tone: baresip's 1000 Hz must come out of our payload decoder, and our
// 440 Hz, coded by our payload encoder, must be what baresip decodes (its
// sndfile recording).  Both directions would turn to noise if the two sides
// packed the codes of a byte in opposite order; the test shows that too by
// decoding baresip's payload with the halves swapped.
//
// Bounded throughout: SIP requests are repeated at most 20 times, every wait
// for a packet ends after at most 2 s, the call carries 75 packets (paced by
// baresip's own 20 ms clock, which our sending answers packet for packet),
// and baresip quits by itself after 30 s if the test dies.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "media/audio_coding.h"
#include "media/codec_registry.h"
#include "tests/baresip_config.h"
#include "tests/loopback_ports.h"
#include "tests/peer_process.h"
#include "tests/run_command.h"

namespace {

constexpr int g726_peer_packets = 75;  // 1.5 s of 20 ms packets
constexpr int g726_peer_frame = 160;   // samples per packet

// A UDP socket on 127.0.0.1 with a port of the kernel's choice.
struct g726_udp {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int port = 0;
    g726_udp() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port = ntohs(a.sin_port);
    }
    ~g726_udp() {
        if (fd >= 0) close(fd);
    }
    g726_udp(const g726_udp&) = delete;
    g726_udp& operator=(const g726_udp&) = delete;

    void send_to(int to_port, const std::string& data) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(to_port));
        sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The next datagram, or an empty string after `wait_ms` without one.
    std::string receive(int wait_ms) const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) != 1) return {};
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
};

// baresip in a folder of its own, answering calls to sip:bob@127.0.0.1 at
// `sip_port` with G726-32 only, sending a 1000 Hz tone and recording what it
// decodes into rec/.  Stopped by its pid.
class g726_baresip {
public:
    // baresip's module folder when it holds the G.726 module, else empty.
    static std::string module_folder() {
        const std::string folder = baresip_modules_dir();
        return !folder.empty() && std::filesystem::exists(folder + "/g726.so") ? folder : std::string();
    }

    // SIP on `sip_port` (TLS on the next), RTP on the ten ports from
    // `sip_port` + 2.
    bool start(const std::string& folder, int sip_port) {
        folder_ = folder;
        std::filesystem::create_directories(folder + "/rec");
        int status = 0;
        run_command("sox -n -r 8000 -c 1 -b 16 " + folder + "/tone.wav synth 40 sine 1000 vol 0.4 2>&1", &status);
        if (status != 0) return false;
        std::string config = "poll_method epoll\nsip_listen 127.0.0.1:" + std::to_string(sip_port) +
                             "\naudio_source aufile," + folder +
                             "/tone.wav\nausrc_srate 8000\nausrc_channels 1\naudio_level no\n"
                             "rtp_timeout 0\nnet_interface 127.0.0.1\ndns_server 127.0.0.1:53\nrtp_ports " +
                             std::to_string(sip_port + 2) + "-" + std::to_string(sip_port + 11) +
                             "\nmodule_path " +
                             module_folder() +
                             "\nmodule g726.so\nmodule aufile.so\nmodule sndfile.so\n"
                             "module_tmp account.so\nsnd_path " +
                             folder + "/rec\n";
        file_of_bytes(folder + "/config", config.data(), config.size());
        std::string account = "<sip:bob@127.0.0.1>;regint=0;answermode=auto;audio_codecs=G726-32;ptime=20\n";
        file_of_bytes(folder + "/accounts", account.data(), account.size());
        return process_.start(baresip_command(folder, {"-s", "-t", "30"}), folder + "/log");
    }
    // Ends baresip (which closes its recordings) and waits for it.
    void stop() { process_.stop(); }
    std::string log() const { return read_file(folder_ + "/log"); }
    // What baresip decoded, as 8 kHz samples (its recording through sox).
    std::vector<int16_t> decoded() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/rec")) {
            std::string name = entry.path().string();
            if (name.size() < 8 || name.compare(name.size() - 8, 8, "-dec.wav") != 0) continue;
            int status = 0;
            run_command("sox " + name + " -t raw -r 8000 -c 1 -b 16 -e signed-integer " + folder_ + "/dec.raw 2>&1",
                        &status);
            if (status == 0) return samples_of_file(folder_ + "/dec.raw");
        }
        return {};
    }

private:
    std::string folder_;
    peer_process process_;
};

// A SIP request of the test's one dialog.
std::string g726_request(const std::string& method, int cseq, int sip_port, int our_port, const std::string& to_tag,
                         const std::string& body) {
    static int branch = 0;
    std::string m = method + " sip:bob@127.0.0.1:" + std::to_string(sip_port) +
                    " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(our_port) + ";branch=z9hG4bK-g726-" +
                    std::to_string(++branch) +
                    "\r\nMax-Forwards: 70\r\nFrom: <sip:alice@127.0.0.1>;tag=g726\r\nTo: <sip:bob@127.0.0.1>" + to_tag +
                    "\r\nCall-ID: g726-interop@127.0.0.1\r\nCSeq: " + std::to_string(cseq) + " " + method +
                    "\r\nContact: <sip:alice@127.0.0.1:" + std::to_string(our_port) + ">\r\n";
    if (!body.empty()) m += "Content-Type: application/sdp\r\n";
    return m + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends a request until a final response to it arrives (at most 20 times,
// 500 ms apart, which also covers baresip's start-up); returns it.
std::string g726_transaction(const g726_udp& sip, int sip_port, const std::string& request, const std::string& method) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        sip.send_to(sip_port, request);
        for (std::string reply = sip.receive(500); !reply.empty(); reply = sip.receive(500)) {
            bool is_final = reply.compare(0, 9, "SIP/2.0 1") != 0 && reply.compare(0, 8, "SIP/2.0 ") == 0;
            if (is_final && reply.find(" " + method + "\r\n") != std::string::npos) return reply;
        }
    }
    return {};
}

// The fraction of 100 ms windows (after the first) whose energy lies above
// -40 dBFS and at least 99 % at `frequency`.  G.726 carries a steady tone
// at 99.97 %; codes packed in the other order decode to a periodic sound
// at the same pitch that reaches 95 % at best.
double g726_tone_share(const std::vector<int16_t>& x, double frequency) {
    constexpr size_t window = 800;
    int windows = 0, good = 0;
    for (size_t start = window; start + window <= x.size(); start += window) {
        double c = 0, s = 0, energy = 0;
        for (size_t n = 0; n < window; ++n) {
            double v = x[start + n], phase = 2 * M_PI * frequency * static_cast<double>(n) / 8000;
            c += v * std::cos(phase);
            s += v * std::sin(phase);
            energy += v * v;
        }
        ++windows;
        double tone = 2 * (c * c + s * s) / window;
        if (energy > window * 327.68 * 327.68 && tone >= 0.99 * energy) ++good;
    }
    return windows >= 10 ? static_cast<double>(good) / windows : 0;
}

// The text after `key` up to the end of its line ("" when absent).
std::string g726_line_after(const std::string& text, const std::string& key) {
    size_t at = text.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    return text.substr(at, text.find("\r\n", at) - at);
}

std::string g726_swapped(const std::string& payload) {
    std::string out = payload;
    for (char& c : out) c = static_cast<char>((static_cast<uint8_t>(c) << 4) | (static_cast<uint8_t>(c) >> 4));
    return out;
}

}  // namespace

// A call with baresip over G726-32: both directions carry their tone with
// our packing (the earlier code in the high half of a byte); the other
// packing (RFC 3551's, the earlier code in the low half) garbles
// baresip's.
TEST(g726_baresip, call_carries_tones_both_ways) {
    if (g726_baresip::module_folder().empty())
        GTEST_SKIP() << "baresip with its g726 module is not installed (Debian baresip-core)";
    if (run_command("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
    register_codecs();

    g726_udp sip, rtp;
    ASSERT_GT(sip.port, 0);
    ASSERT_GT(rtp.port, 0);
    // baresip binds UDP and TCP on its port, TLS on the next and RTP from
    // the one after: claimed ones, which no other test picks before it
    // starts.
    const int baresip_port = free_port_block(phone_ports_start(), 12, 12);
    ASSERT_GT(baresip_port, 0);
    g726_baresip peer;
    ASSERT_TRUE(peer.start(scratch("baresip"), baresip_port));

    std::string offer = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                        std::to_string(rtp.port) +
                        " RTP/AVP 96\r\na=rtpmap:96 G726-32/8000\r\na=ptime:20\r\na=sendrecv\r\n";
    std::string answer =
        g726_transaction(sip, baresip_port, g726_request("INVITE", 1, baresip_port, sip.port, "", offer), "INVITE");
    ASSERT_EQ(answer.compare(0, 11, "SIP/2.0 200"), 0) << answer << peer.log();
    std::string to = g726_line_after(answer, "\r\nTo:");
    std::string tag = to.find(";tag=") == std::string::npos ? "" : to.substr(to.find(";tag="));
    ASSERT_FALSE(tag.empty()) << answer;
    int baresip_rtp = 0, payload_type = -1;
    ASSERT_EQ(sscanf(g726_line_after(answer, "m=audio ").c_str(), "%d RTP/AVP %d", &baresip_rtp, &payload_type), 2);
    EXPECT_EQ(g726_line_after(answer, "a=rtpmap:"), std::to_string(payload_type) + " G726-32/8000")
        << "baresip answers with G726-32 alone";
    sip.send_to(baresip_port, g726_request("ACK", 1, baresip_port, sip.port, tag, ""));

    // Baresip's packets, each answered with one of ours: 440 Hz through our
    // payload encoder.
    codec_state ours;
    std::string received;
    int sent = 0;
    for (std::string packet = rtp.receive(2000); !packet.empty() && sent < g726_peer_packets;
         packet = rtp.receive(2000)) {
        if (packet.size() <= 12 || (static_cast<uint8_t>(packet[1]) & 0x7F) != payload_type) continue;
        received += packet.substr(12);
        std::vector<int16_t> tone(g726_peer_frame);
        for (int n = 0; n < g726_peer_frame; ++n)
            tone[static_cast<size_t>(n)] = static_cast<int16_t>(
                std::lround(12000 * std::sin(2 * M_PI * 440 * (sent * g726_peer_frame + n) / 8000)));
        str payload = encode_audio(ours, codec_g726_32, samples_str(tone));
        uint8_t header[12] = {0x80,
                              static_cast<uint8_t>(payload_type),
                              static_cast<uint8_t>(sent >> 8),
                              static_cast<uint8_t>(sent),
                              0,
                              0,
                              0,
                              0,
                              0x72,
                              0x60,
                              0x00,
                              0x01};
        uint32_t timestamp = htonl(static_cast<uint32_t>(sent * g726_peer_frame));
        memcpy(header + 4, &timestamp, 4);
        rtp.send_to(baresip_rtp, std::string(reinterpret_cast<char*>(header), 12) + std::string(payload.view()));
        ++sent;
    }
    ASSERT_EQ(sent, g726_peer_packets) << "baresip's RTP stopped\n" << peer.log();
    std::string bye =
        g726_transaction(sip, baresip_port, g726_request("BYE", 2, baresip_port, sip.port, tag, ""), "BYE");
    EXPECT_EQ(bye.compare(0, 11, "SIP/2.0 200"), 0) << bye;
    peer.stop();

    EXPECT_EQ(received.size(), size_t{g726_peer_packets * g726_peer_frame / 2}) << "80 bytes per 20 ms packet";
    codec_state decoder, swapped_decoder;
    std::vector<int16_t> theirs =
        samples_of(decode_audio(decoder, codec_g726_32, str(received.data(), static_cast<int>(received.size())), true));
    std::string other_order = g726_swapped(received);
    std::vector<int16_t> theirs_swapped = samples_of(decode_audio(
        swapped_decoder, codec_g726_32, str(other_order.data(), static_cast<int>(other_order.size())), true));
    EXPECT_GT(g726_tone_share(theirs, 1000), 0.8) << "baresip's tone through our decoder";
    EXPECT_LT(g726_tone_share(theirs_swapped, 1000), 0.2) << "the other packing garbles it";

    std::vector<int16_t> at_baresip = peer.decoded();
    EXPECT_GT(at_baresip.size(), size_t{8000}) << "baresip recorded at least 1 s of our audio";
    EXPECT_GT(g726_tone_share(at_baresip, 440), 0.8) << "our tone through baresip's decoder";
}
