// A call between two baresip instances through two call ports, set up by
// the scripted control half, on the loopback of the test's own network
// namespace: both sides speak PCMU only, each sends its own tone from a
// file, and what each side decoded must be the other side's tone (the
// media path relays both ways).
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "core/file.h"
#include "net/listening_ports.h"
#include "baresip_peer.h"
#include "scripted_control.h"
#include "sip_peers.h"

namespace {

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

}  // namespace

TEST(call_through_interop, baresip_pcmu_tones_cross_both_ways) {
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    if (system("command -v baresip >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "baresip or python3 is not installed";
    log_capture media_log(log_category::media, 5);
    udp_socket& v4 = sip_udp_sockets()[0];
    ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
    std::string modules = baresip_modules_dir();
    if (modules.empty()) GTEST_SKIP() << "baresip's modules are not installed";
    int a_port = claimed_loopback_port(), b_port = claimed_loopback_port();
    ASSERT_TRUE(write_baresip_config("a", a_port, free_port_block(phone_ports_start(), 10, 10),
                                     "<sip:100@127.0.0.1>;regint=0;audio_codecs=PCMU;ptime=20;mwi=no;"
                                     "answermode=manual",
                                     modules));
    ASSERT_TRUE(write_baresip_config("b", b_port, free_port_block(phone_ports_start(), 10, 10),
                                     "<sip:200@127.0.0.1>;regint=0;audio_codecs=PCMU;ptime=20;mwi=no;"
                                     "answermode=auto",
                                     modules));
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
    serve_until_udp_bound(b_port);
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
