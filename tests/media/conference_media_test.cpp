// A conference through the real media path: three call ports on loopback
// whose far ends send 440, 660 and 880 Hz in PCMU; each far end must hear
// the other two tones and not its own, and the conference recording must
// hold all three.  Packets go through the receive path, the jitter buffer,
// the member input, the 20 ms mixer clock, the conference sender slots and
// the send clock, all on the hand clock.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/audio_coding.h"
#include "media/conference_mixer.h"
#include "tests/media/audio_requests.h"
#include "tests/media/rtp_port_fixture.h"

namespace {

// The power of one frequency in the samples (Goertzel).
double cmt_power(const std::vector<int16_t>& s, double hz) {
    double k = 2 * std::cos(2 * M_PI * hz / 8000), a = 0, b = 0;
    for (int16_t x : s) {
        double c = x + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

double cmt_db(double p, double q) { return 10 * std::log10((p + 1) / (q + 1)); }

std::vector<int16_t> cmt_decode(const std::vector<heard_packet>& packets) {
    codec_state decoder;
    std::vector<int16_t> out;
    for (const heard_packet& h : packets) {
        std::vector<int16_t> s = samples_of(decode_audio(decoder, codec_pcmu, h.payload, true));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

struct conference_media : rtp_media {
    udp_socket far_c;
};

TEST_F(conference_media, three_members_hear_each_other_and_the_recording_hears_all) {
    ASSERT_TRUE(far_c.open(0, str("127.0.0.1")));
    udp_socket* fars[3] = {&far_a, &far_b, &far_c};
    const double tones[3] = {440, 660, 880};
    call_port* ports[3] = {&media_port("conf-a", codec_pcmu, 20, far_a), &media_port("conf-b", codec_pcmu, 20, far_b),
                           &media_port("conf-c", codec_pcmu, 20, far_c)};
    for (call_port* p : ports) {
        p->set_conference(1);
        start_sending(*p);
    }
    confmixes.at(1).set_recording("all", "conf/three.wav", 1, 0, false);
    for (udp_socket* f : fars) hear(*f);

    const int packets = 60;  // 1.2 s of 20 ms packets
    std::vector<std::vector<int16_t>> sent;
    codec_state coders[3];
    for (double hz : tones) sent.push_back(sine(160 * packets, hz, 8000));
    std::vector<heard_packet> heard[3];
    for (int k = 0; k < packets; ++k) {
        for (int m = 0; m < 3; ++m) {
            std::vector<int16_t> chunk(sent[m].begin() + 160 * k, sent[m].begin() + 160 * (k + 1));
            str ssrc(static_cast<char>('A' + m), 4);
            deliver(*ports[m],
                    rtp_packet(k == 0, 0, 100 + k, 160 * k, ssrc, encode_audio(coders[m], codec_pcmu, samples_str(chunk))),
                    *fars[m]);
        }
        run_ms(20);
        for (int m = 0; m < 3; ++m) {
            std::vector<heard_packet> h = hear(*fars[m]);
            heard[m].insert(heard[m].end(), h.begin(), h.end());
        }
    }
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(tones[m]);
        std::vector<int16_t> got = cmt_decode(heard[m]);
        ASSERT_GE(got.size(), 8000u);
        std::vector<int16_t> tail(got.end() - 4000, got.end());  // the last half second
        double own = cmt_power(tail, tones[m]);
        for (int o = 0; o < 3; ++o) {
            if (o == m) continue;
            EXPECT_GE(cmt_db(cmt_power(tail, tones[o]), own), 30.0) << "hears " << tones[o] << " over its own tone";
        }
    }

    confmixes.at(1).end_recordings();
    serve_audio_requests();
    std::ifstream in("conf/three.wav", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string file = bytes.str();
    ASSERT_GT(file.size(), 44u + 8000);
    std::vector<int16_t> all = samples_of(str(file.data() + 44, static_cast<int>(file.size() - 44)));
    std::vector<int16_t> tail(all.end() - 4000, all.end());
    double quiet = cmt_power(tail, 1234);
    for (double hz : tones) EXPECT_GE(cmt_db(cmt_power(tail, hz), quiet), 30.0) << hz << " in the recording";
}

}  // namespace
