// A call between two baresip instances through two call ports, set up by
// the scripted control half, on the loopback of the test's own network
// namespace: both sides speak PCMU only, each sends its own tone from a
// file, and what each side decoded must be the other side's tone (the
// media path relays both ways).
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "channel/rtp_thread.h"
#include "core/file.h"
#include "net/listening_ports.h"
#include "scripted_control.h"
#include "sip_peers.h"

namespace {

// The settings of one baresip instance in `dir`: its SIP and RTP ports,
// the tone file as the audio source and what it decodes written to
// dir/rec.
void write_baresip_config(const std::string& dir, int sip_port, int rtp_port, const std::string& account,
                          const std::string& modules) {
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir + "/rec").c_str()), 0);
    write_text((dir + "/config").c_str(),
               "poll_method epoll\nsip_listen 127.0.0.1:" + std::to_string(sip_port) +
                   "\ncall_local_timeout 60\naudio_source aufile," + dir + "/tone.wav\nausrc_srate 8000\n"
                   "ausrc_channels 1\naudio_level no\naudio_buffer 20-160\nrtp_ports " +
                   std::to_string(rtp_port) + "-" + std::to_string(rtp_port + 9) +
                   "\nrtp_timeout 0\njitter_buffer_delay 1-10\nnet_interface 127.0.0.1\n"
                   "module_path " + modules + "\nmodule g711.so\nmodule aufile.so\nmodule sndfile.so\nmodule_tmp account.so\n"
                   "module_app menu.so\nsnd_path " + dir + "/rec\nmenu_bell no\nringback_disabled yes\n");
    write_text((dir + "/accounts").c_str(), account + "\n");
}

// Tones of 1000 Hz (caller) and 440 Hz (called side), long enough for the
// whole call; then, once the call is over, the dominant of the two in what
// each side decoded.  Prints one line per side: "<side> <Hz> <seconds>".
const char* const tone_script = R"(import glob, math, struct, sys, wave
def tone(path, hz):
    w = wave.open(path, 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
    w.writeframes(b''.join(struct.pack('<h', int(8000 * math.sin(2 * math.pi * hz * n / 8000))) for n in range(8000 * 10)))
def power(samples, hz):
    k = 2 * math.cos(2 * math.pi * hz / 8000); a = b = 0.0
    for s in samples: a, b = s + k * a - b, a
    return a * a + b * b - k * a * b
if sys.argv[1] == 'make':
    tone('a/tone.wav', 1000); tone('b/tone.wav', 440)
else:
    for side in ('a', 'b'):
        files = glob.glob(side + '/rec/*-dec.wav')
        if not files: print(side, 0, 0); continue
        w = wave.open(files[0]); n = w.getnframes()
        samples = struct.unpack('<%dh' % n, w.readframes(n))[8000 // 2:]
        hz = 1000 if power(samples, 1000) > 10 * power(samples, 440) else 440 if power(samples, 440) > 10 * power(samples, 1000) else 0
        print(side, hz, round(n / 8000.0, 1))
)";

// One pass of the RTP thread's loop, as that thread runs it: the media of
// the call moves between the passes of the main loop.
void serve_call_media() {
    static rtp_loop_state state;
    srv_run_mutex.lock("baresip_call_media", 1);
    rtp_loop_pass(state);
    srv_run_mutex.unlock("baresip_call_media", 1);
}

}  // namespace

TEST(call_through_interop, baresip_pcmu_tones_cross_both_ways) {
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    if (system("command -v baresip >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "baresip or python3 is not installed";
    log_capture media_log(log_category::media, 5);
    udp_socket& v4 = sip_udp_sockets()[0];
    ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
    // Debian installs the modules next to the library directory of the
    // architecture.
    int found = -1;
    std::string modules = serve_while(
        "ls -d /usr/lib/*/baresip/modules /usr/lib/baresip/modules /usr/local/lib/baresip/modules 2>/dev/null | head -1",
        &found);
    while (!modules.empty() && modules.back() == '\n') modules.pop_back();
    if (modules.empty()) GTEST_SKIP() << "baresip's modules are not installed";
    int a_port = free_port(SOCK_DGRAM), b_port = free_port(SOCK_DGRAM);
    ASSERT_NO_FATAL_FAILURE(write_baresip_config("a", a_port, 26000,
                                                 "<sip:100@127.0.0.1>;regint=0;audio_codecs=PCMU;ptime=20;mwi=no;"
                                                 "answermode=manual", modules));
    ASSERT_NO_FATAL_FAILURE(write_baresip_config("b", b_port, 26020,
                                                 "<sip:200@127.0.0.1>;regint=0;audio_codecs=PCMU;ptime=20;mwi=no;"
                                                 "answermode=auto", modules));
    write_text("tones.py", tone_script);
    ASSERT_EQ(system("python3 tones.py make"), 0);
    scripted_control control;
    struct media_served {
        media_served() { serve_also = serve_call_media; }
        ~media_served() { serve_also = nullptr; }
    } media;
    control.start("sip:200@127.0.0.1:" + std::to_string(b_port));
    FILE* called = popen("baresip -f b -t 8 >b.log 2>&1; echo $?", "r");
    ASSERT_NE(called, nullptr);
    for (int i = 0; i < 300 && !udp_port_taken(b_port); ++i) serve_pass();
    int status = -1;
    std::string caller = serve_while("baresip -f a -e '/dial sip:200@127.0.0.1:" + std::to_string(v4.local_port()) +
                                         "' -t 5 >a.log 2>&1; echo $?",
                                     &status);
    serve_until_done(called);
    int ignored = -1;
    std::string heard = serve_while("python3 tones.py check", &ignored);
    std::string logs = "\n" + media_log.text() + "caller: " + std::string(read_file(str("a.log"), true).view()) +
                       "\ncalled side: " + std::string(read_file(str("b.log"), true).view());
    EXPECT_EQ(control.incoming, 1) << logs;
    EXPECT_EQ(control.last_callee_status, 200) << logs;
    // The caller hears the called side's tone and the other way round, for
    // most of the call.
    EXPECT_NE(heard.find("a 440"), std::string::npos) << heard << logs;
    EXPECT_NE(heard.find("b 1000"), std::string::npos) << heard << logs;
    for (int i = 0; i < 1000 && !(scripted_control::port_free(control.caller_port) &&
                                  scripted_control::port_free(control.callee_port));
         ++i)
        serve_pass();
    EXPECT_TRUE(scripted_control::port_free(control.caller_port)) << logs;
    EXPECT_TRUE(scripted_control::port_free(control.callee_port)) << logs;
}
