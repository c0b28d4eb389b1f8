// The built-in browser phone (makecall.htm) in headless Chromium, driven
// by Selenium (browser_phone.py), against the server program and baresip
// as the phone of extension 41:
//  - the page signs in as 40, registers and calls 41, which answers at
//    once: the RTCPeerConnection connects (ICE and DTLS-SRTP with the call
//    port), getStats counts more than 100 RTP packets each way, 41 hears
//    the browser's 1000 Hz microphone, and the page's hang-up reaches 41
//    as BYE;
//  - then 41 calls 40: the page takes the offer, answers ("sdp-200ok"),
//    RTP flows both ways, and 41's hang-up reaches the page as
//    {"bye":"true",...}, which drops its call.
// The same calls again in a network of the case's own, where the port's
// media path for the offered call is a pair the browser does not prefer:
// the browser must still use it.
// Every wait is bounded; the case skips without Chromium, its driver,
// Selenium, curl or baresip (the second also without a network namespace
// and iptables).
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "../baresip_console.h"
#include "../loopback_ports.h"
#include "../run_command.h"
#include "browser_peer.h"
#include "phone_set.h"

namespace {

// 40 signs in with the app password "app40".
void browser_phone_rows(int32_t, int32_t a40, int32_t) { set_extension_column(a40, "app_pass", "app40"); }

// The server's media ports, and the ports the browser's sockets take (the
// ephemeral range own_network sets, apart from the phones' and the
// server's SIP ports): the filters below tell the two directions apart by
// them.
const char* const media_port_settings = "<port_begin>49152</port_begin><port_end>64512</port_end>";
const std::string media_ports = "49152:64512";
const std::string browser_ports = "40000:48999";

// The host's interface as the browser sees it: eth0 with an IPv4 and an
// IPv6 address besides the loopback.  The browser prefers the pairs of its
// fd00::2 candidate.
bool own_network() {
    if (unshare(CLONE_NEWNET) != 0) return false;
    return system(
               "ip link set lo up && ip link add eth0 type veth peer name eth1 && ip link set eth1 up && "
               "ip link set eth0 up && ip addr add 192.0.2.2/24 dev eth0 && "
               "ip -6 addr add fd00::2/64 dev eth0 nodad && "
               "sysctl -qw net.ipv4.ip_local_port_range='40000 48999' && iptables -L OUTPUT -n >/dev/null && "
               "ip6tables -L INPUT -n >/dev/null") == 0;
}

// The filters that hold the offered call's checks back: the browser's
// checks from fd00::2 are dropped, and so are the port's answers to its
// other pairs; `action` 'A' adds them, 'D' removes them.
std::string port_answers_filter(char action) {
    const std::string to_browser = " OUTPUT -p udp --sport " + media_ports + " --dport " + browser_ports;
    return std::string("iptables -") + action + to_browser + " -j DROP && ip6tables -" + action + to_browser +
           " ! -d fd00::2 -j DROP";
}
std::string preferred_checks_filter(char action) {
    return std::string("ip6tables -") + action + " INPUT -p udp -s fd00::2 --dport " + media_ports + " -j DROP";
}

// Waits (`seconds` at most) until the server's log names where the media
// of the call it offered the browser goes: the port took its path.
bool offered_path_logged(const std::string& log, int seconds) {
    for (int n = 0; n < seconds * 50; ++n) {
        const std::string text = case_file_text(log);
        const size_t offer = text.rfind("New WebRTC call");
        if (offer != std::string::npos && text.find(": Sending RTP to ", offer) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class browser_phone : public phone_set {
protected:
    void SetUp() override {
        if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
        web_port = claimed_loopback_port();
        ASSERT_NE(web_port, 0) << "no free local port for the web server";
    }
    // The page's own call and the call 41 offers it, with the checks of
    // this file's head; `offering` runs as 41 starts to call.
    void calls_both_ways(const std::string& settings, const std::function<void()>& offering);
    int web_port = 0;
};

void browser_phone::calls_both_ways(const std::string& settings, const std::function<void()>& offering) {
    ASSERT_TRUE(server.start("browser_phone", real_call_server_port(2), browser_phone_rows,
                             "<ip_http_port>" + std::to_string(web_port) + "</ip_http_port>" + settings))
        << case_file_text(server.dir + "/server.log");
    peer_process phone41;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone41, 0, "41", "auto", 400));
    const std::string microphone = server.dir + "/microphone.wav";
    ASSERT_TRUE(write_tone_wav(microphone, 1000));
    const std::string lines = server.dir + "/browser.out";
    peer_process browser;
    ASSERT_TRUE(
        browser.start({"timeout", "280", debian_python3, CALVORN_SOURCE_DIR "/tests/app/browser_phone.py",
                       "http://127.0.0.1:" + std::to_string(web_port), "40@pbx.example", "app40", "41", microphone},
                      lines));
    auto failure = [&] { return case_file_text(lines) + phone_logs() + server.call_lines(); };

    ASSERT_TRUE(file_holds(lines, "hung up", 180)) << failure();
    EXPECT_NE(case_file_text(lines).find("signed in True\nregistered True\nconnected True\nrtp True True "),
              std::string::npos)
        << failure();
    EXPECT_TRUE(file_holds(phone_log("41"), "\nBYE sip:", 20)) << failure();
    phone41.stop();
    const std::string heard = baresip_heard(phone_dir("41"));
    EXPECT_EQ(heard.substr(0, 5), "1000 ") << heard << failure();

    // 41 calls 40 and hangs up once the browser has told the call's RTP (a
    // busy machine's browser takes its time to connect the call).
    peer_process caller41;
    ASSERT_NO_FATAL_FAILURE(start_phone(caller41, 1, "41", "auto", 200, "40", true, 440, 150));
    offering();
    for (int n = 0; n < 1500 && text_count(case_file_text(lines), "\nrtp ") < 2; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    phone_console(console_port(1)).send("/hangup\n");
    ASSERT_TRUE(file_holds(lines, "bye ", 120)) << failure();
    const std::string text = case_file_text(lines);
    EXPECT_NE(text.find("incoming True\nanswered True\nconnected True\nrtp True True "), std::string::npos)
        << failure();
    EXPECT_NE(text.find("bye True True True\n"), std::string::npos) << failure();
    for (int n = 0; n < 300 && browser.running(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(browser.running()) << failure();
}

}  // namespace

TEST_F(browser_phone, chromium_calls_a_phone_and_takes_its_call_over_webrtc) {
    calls_both_ways("", [] {});
}

// The offered call's port takes a path of the browser's loopback or IPv4
// candidates (the fd00::2 checks are dropped until it has one); the port's
// answers reach the browser half a second after those of the fd00::2
// pairs, which the browser would rather use.  Nominated the port's path
// alone, it sends its DTLS handshake and media there.
TEST_F(browser_phone, chromium_takes_a_call_on_the_path_the_port_chose) {
    if (!own_network()) GTEST_SKIP() << "no network namespace with a veth pair and iptables here";
    calls_both_ways(std::string(media_port_settings) + "<log_event_media>6</log_event_media>", [&] {
        ASSERT_EQ(system((port_answers_filter('A') + " && " + preferred_checks_filter('A')).c_str()), 0);
        const bool taken = offered_path_logged(server.dir + "/server.log", 30);
        ASSERT_EQ(system(preferred_checks_filter('D').c_str()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_EQ(system(port_answers_filter('D').c_str()), 0);
        ASSERT_TRUE(taken) << case_file_text(server.dir + "/server.log");
    });
}
