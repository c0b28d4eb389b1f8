// Audio that the server half makes itself, heard by baresip phones on the
// loopback of the test's own network namespace; the scripted control half
// answers each call (command 65) instead of ringing a second leg.
//  - A prompt made with espeak-ng, played by the answer's play list, must
//    reach the phone intact (normalised correlation with the source at
//    least 0.9), and a two-channel recording of the call (command 75,
//    "linear2") must hold the prompt on the left (what the port sends) and
//    the phone's tone on the right (what it receives).  The play list then
//    plays "dtmf:#": the phone hears 941 and 1477 Hz and no other key tone.
//  - Three phones sending 440, 660 and 880 Hz joined to conference 1 by
//    the answer: each must hear the other two and not itself, and the
//    conference recording (command 86) holds all three.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "../run_command.h"
#include "baresip_peer.h"
#include "core/file.h"
#include "media/media_file_thread.h"
#include "net/listening_ports.h"
#include "scripted_control.h"
#include "sip_peers.h"

namespace {

// The calls' media, and the file jobs of prompts and recordings done in
// place of the media file thread.
void serve_media_and_files() {
    serve_call_media();
    run_media_file_job(media_file_slot_of_process());
}

struct media_and_files_served {
    media_and_files_served() { serve_also = serve_media_and_files; }
    ~media_and_files_served() { serve_also = nullptr; }
};

// One channel of an audio file as 8 kHz 16-bit samples (sox converts);
// empty when sox fails.
std::vector<int16_t> pc_samples(const std::string& file, int channel = 1) {
    int status = -1;
    run_command("sox " + file + " -t raw -r 8000 -b 16 -e signed-integer pc.raw remix " + std::to_string(channel) +
                    " 2>&1",
                &status);
    std::vector<int16_t> out;
    if (status != 0) return out;
    std::string raw(read_file(str("pc.raw"), true).view());
    out.resize(raw.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | static_cast<uint8_t>(raw[2 * i + 1]) << 8);
    return out;
}

// The best normalised correlation of `window` with any stretch of
// `signal` of its length.
double pc_best_correlation(const std::vector<int16_t>& window, const std::vector<int16_t>& signal) {
    if (window.empty() || signal.size() < window.size()) return 0;
    const size_t n = window.size();
    double ww = 0;
    for (int16_t w : window) ww += double(w) * w;
    std::vector<double> energy(signal.size() + 1, 0);  // prefix sums of the signal's energy
    for (size_t i = 0; i < signal.size(); ++i) energy[i + 1] = energy[i] + double(signal[i]) * signal[i];
    double best = 0;
    for (size_t lag = 0; lag + n <= signal.size(); ++lag) {
        double xs = energy[lag + n] - energy[lag];
        if (xs <= 0) continue;
        double dot = 0;
        for (size_t i = 0; i < n; ++i) dot += double(window[i]) * signal[lag + i];
        best = std::max(best, dot / std::sqrt(ww * xs));
    }
    return best;
}

// Goertzel power of one frequency in 8 kHz samples.
double pc_power(const std::vector<int16_t>& s, double hz) {
    double k = 2 * std::cos(2 * M_PI * hz / 8000), a = 0, b = 0;
    for (int16_t x : s) {
        double c = x + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}
double pc_db(double a, double b) { return 10 * std::log10((a + 1e-9) / (b + 1e-9)); }

// The last `n` samples, or all when fewer.
std::vector<int16_t> pc_tail(const std::vector<int16_t>& s, size_t n) {
    return std::vector<int16_t>(s.end() - static_cast<ptrdiff_t>(std::min(n, s.size())), s.end());
}

// A second and a half from the middle, or all when shorter.
std::vector<int16_t> pc_middle(const std::vector<int16_t>& s) {
    if (s.size() < 12000) return s;
    size_t from = s.size() / 2 - 6000;
    return std::vector<int16_t>(s.begin() + static_cast<ptrdiff_t>(from), s.begin() + static_cast<ptrdiff_t>(from + 12000));
}

// What the phone in `dir` decoded.
std::vector<int16_t> pc_decoded(const std::string& dir) {
    int status = -1;
    std::string name = run_command("ls " + dir + "/rec/*-dec.wav 2>/dev/null | head -1", &status);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name.empty() ? std::vector<int16_t>() : pc_samples(name);
}

std::string pc_phone_log(const std::string& dir) {
    return dir + ": " + std::string(read_file(str((dir + ".log").c_str()), true).view()) + "\n";
}

// Starts a phone that dials the server half and hangs up after `seconds`.
FILE* pc_dial(const std::string& dir, int server_port, int seconds) {
    return popen(("baresip -f " + dir + " -e '/dial sip:conf@127.0.0.1:" + std::to_string(server_port) + "' -t " +
                  std::to_string(seconds) + " >" + dir + ".log 2>&1; echo $?")
                     .c_str(),
                 "r");
}

// Serves until the ports are free and the media file thread has written
// `files` files.
void pc_serve_until_written(const scripted_control& control, const std::vector<int>& ports, int files) {
    for (int i = 0; i < 1000; ++i) {
        bool free = control.files_written >= files;
        for (int p : ports) free = free && scripted_control::port_free(p);
        if (free) break;
        serve_pass();
    }
}

}  // namespace

TEST(call_through_interop, baresip_hears_a_prompt_and_the_stereo_recording_keeps_the_sides_apart) {
    media_serving_priority priority;
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    if (system("command -v sox >/dev/null 2>&1 && command -v espeak-ng >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox or espeak-ng is not installed";
    std::string modules = baresip_modules_dir();
    if (modules.empty()) GTEST_SKIP() << "baresip or its modules are not installed";
    log_capture media_log(log_category::media, 4);
    udp_socket& v4 = sip_udp_sockets()[0];
    ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
    ASSERT_TRUE(write_baresip_config("a", claimed_loopback_port(), free_port_block(phone_ports_start(), 10, 10),
                                     "<sip:100@127.0.0.1>;regint=0;audio_codecs=PCMU;ptime=20;mwi=no", modules));
    int status = -1;
    std::string made = run_command(
        "espeak-ng -v en-us -w spoken.wav \"Please leave a message after the tone, or press star.\" && "
        "sox -D -V1 spoken.wav -r 8000 -c 1 -b 16 -e signed-integer prompt.wav && "
        "sox -n -r 8000 -c 1 -b 16 a/tone.wav synth 10 sine 1000 vol 0.25 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;
    std::vector<int16_t> prompt = pc_samples("prompt.wav");
    ASSERT_GT(prompt.size(), 16000u);
    // The speech without the quiet start and end of the file.
    std::vector<int16_t> speech(prompt.begin() + 2000, prompt.begin() + 14000);
    std::remove("call.wav");
    scripted_control control;
    control.answer_items = msg_item(msg_tag::play_list, str("prompt.wav dtmf:#:600"));
    media_and_files_served media;
    control.start("sip:unused@127.0.0.1");
    // baresip counts its 8 s from its own start, which a loaded machine
    // delays: the prompt and the key (4 s) must still fit in the call.
    FILE* phone = pc_dial("a", v4.local_port(), 8);
    ASSERT_NE(phone, nullptr);
    for (int i = 0; i < 1000 && control.answered.empty(); ++i) serve_pass();
    ASSERT_EQ(control.answered.size(), 1u) << pc_phone_log("a") << media_log.text();
    int port = control.answered[0];
    pbxsrv_post(msg_item(75, msg_item(msg_tag::port, scripted_control::port_text(port)) +
                                 msg_item(msg_tag::record_name, str("call")) + msg_item(msg_tag::path, str("call.wav")) +
                                 msg_item(msg_tag::record_format, str("linear2"))));
    pbxsrv_flush();
    serve_until_done(phone);
    pc_serve_until_written(control, {port}, 1);
    std::string logs = pc_phone_log("a") + media_log.text();
    std::vector<int16_t> decoded = pc_decoded("a");
    EXPECT_GE(pc_best_correlation(speech, decoded), 0.9) << logs;
    // The 50 ms pieces where '#' sounds: its row and column tones both
    // stand 20 dB above every other key tone.
    int hash_pieces = 0;
    for (size_t at = 0; at + 400 <= decoded.size(); at += 400) {
        std::vector<int16_t> piece(decoded.begin() + static_cast<ptrdiff_t>(at), decoded.begin() + static_cast<ptrdiff_t>(at + 400));
        double row = pc_power(piece, 941), column = pc_power(piece, 1477), other = 0;
        for (double hz : {697.0, 770.0, 852.0, 1209.0, 1336.0, 1633.0}) other = std::max(other, pc_power(piece, hz));
        if (pc_db(row, other) >= 20 && pc_db(column, other) >= 20 && row > 1e9) ++hash_pieces;
    }
    EXPECT_GE(hash_pieces, 8) << "50 ms pieces of 941 + 1477 Hz" << logs;
    EXPECT_EQ(run_command("soxi -c call.wav 2>&1"), "2\n") << logs;
    EXPECT_EQ(run_command("soxi -r call.wav 2>&1"), "8000\n") << logs;
    std::vector<int16_t> left = pc_samples("call.wav", 1), right = pc_samples("call.wav", 2);
    EXPECT_GE(pc_best_correlation(speech, left), 0.9) << "the left channel is what the port sent" << logs;
    EXPECT_LT(pc_best_correlation(speech, right), 0.5) << "the right channel is what the phone sent";
    std::vector<int16_t> heard = pc_tail(right, 8000);
    EXPECT_GE(pc_db(pc_power(heard, 1000), pc_power(heard, 1234)), 30.0) << "the phone's tone on the right";
}

TEST(call_through_interop, three_baresip_members_of_a_conference_hear_the_other_two) {
    media_serving_priority priority;
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    if (system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    std::string modules = baresip_modules_dir();
    if (modules.empty()) GTEST_SKIP() << "baresip or its modules are not installed";
    log_capture media_log(log_category::media, 4);
    udp_socket& v4 = sip_udp_sockets()[0];
    ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
    const double tones[3] = {440, 660, 880};
    const std::string dirs[3] = {"m1", "m2", "m3"};
    for (int m = 0; m < 3; ++m) {
        ASSERT_TRUE(write_baresip_config(
            dirs[m], claimed_loopback_port(), free_port_block(phone_ports_start(), 10, 10),
            "<sip:10" + std::to_string(m + 1) + "@127.0.0.1>;regint=0;audio_codecs=PCMU;ptime=20;mwi=no", modules));
        ASSERT_EQ(system(("sox -n -r 8000 -c 1 -b 16 " + dirs[m] + "/tone.wav synth 10 sine " +
                          std::to_string(int(tones[m])) + " vol 0.25")
                             .c_str()),
                  0);
    }
    std::remove("conference.wav");
    scripted_control control;
    control.answer_items = msg_item(msg_tag::join_conference, str("1"));
    media_and_files_served media;
    control.start("sip:unused@127.0.0.1");
    FILE* phones[3];
    for (int m = 0; m < 3; ++m) ASSERT_NE(phones[m] = pc_dial(dirs[m], v4.local_port(), 5), nullptr);
    for (int i = 0; i < 1000 && control.answered.size() < 3; ++i) serve_pass();
    std::string early_logs = pc_phone_log("m1") + pc_phone_log("m2") + pc_phone_log("m3") + media_log.text();
    ASSERT_EQ(control.answered.size(), 3u) << early_logs;
    pbxsrv_post(msg_item(86, msg_item(msg_tag::mix_number, str("1")) + msg_item(msg_tag::record_name, str("all")) +
                                 msg_item(msg_tag::path, str("conference.wav")) +
                                 msg_item(msg_tag::record_format, str("linear"))));
    pbxsrv_flush();
    // The recording ends while all three still talk.
    for (int i = 0; i < 150; ++i) serve_pass();
    pbxsrv_post(msg_item(87, msg_item(msg_tag::mix_number, str("1"))));
    pbxsrv_flush();
    for (FILE* p : phones) serve_until_done(p);
    pc_serve_until_written(control, control.answered, 1);
    std::string logs = pc_phone_log("m1") + pc_phone_log("m2") + pc_phone_log("m3") + media_log.text();
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(dirs[m]);
        std::vector<int16_t> heard = pc_middle(pc_decoded(dirs[m]));
        ASSERT_GE(heard.size(), 8000u) << logs;
        // The two others well above the member's own tone (a member hearing
        // the whole mix would hear itself as loud as the others).
        double own = pc_power(heard, tones[m]);
        for (int o = 0; o < 3; ++o) {
            if (o == m) continue;
            EXPECT_GE(pc_db(pc_power(heard, tones[o]), own), 30.0) << "hears " << tones[o] << logs;
        }
    }
    EXPECT_EQ(run_command("soxi -c conference.wav 2>&1"), "1\n") << logs;
    std::vector<int16_t> all = pc_tail(pc_samples("conference.wav"), 4000);
    ASSERT_GE(all.size(), 4000u) << logs;
    for (double hz : tones)
        EXPECT_GE(pc_db(pc_power(all, hz), pc_power(all, 1234)), 30.0) << hz << " in the conference recording";
}
