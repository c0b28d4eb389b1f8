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
// Every wait is bounded; the case skips without Chromium, its driver,
// Selenium, curl or baresip.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "../loopback_ports.h"
#include "../run_command.h"
#include "browser_peer.h"
#include "phone_set.h"

namespace {

// 40 signs in with the app password "app40".
void browser_phone_rows(int32_t, int32_t a40, int32_t) { set_extension_column(a40, "app_pass", "app40"); }

class browser_phone : public phone_set {
protected:
    void SetUp() override {
        if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
        web_port = claimed_loopback_port();
        ASSERT_NE(web_port, 0) << "no free local port for the web server";
    }
    int web_port = 0;
};

}  // namespace

TEST_F(browser_phone, chromium_calls_a_phone_and_takes_its_call_over_webrtc) {
    ASSERT_TRUE(server.start("browser_phone", real_call_server_port(2), browser_phone_rows,
                             "<ip_http_port>" + std::to_string(web_port) + "</ip_http_port>"))
        << case_file_text(server.dir + "/server.log");
    peer_process phone41;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone41, 0, "41", "auto", 120));
    const std::string microphone = server.dir + "/microphone.wav";
    ASSERT_TRUE(write_tone_wav(microphone, 1000));
    const std::string lines = server.dir + "/browser.out";
    peer_process browser;
    ASSERT_TRUE(
        browser.start({"timeout", "180", debian_python3, CALVORN_SOURCE_DIR "/tests/app/browser_phone.py",
                       "http://127.0.0.1:" + std::to_string(web_port), "40@pbx.example", "app40", "41", microphone},
                      lines));
    auto failure = [&] { return case_file_text(lines) + phone_logs() + server.call_lines(); };

    ASSERT_TRUE(file_holds(lines, "hung up", 90)) << failure();
    EXPECT_NE(case_file_text(lines).find("signed in True\nregistered True\nconnected True\nrtp True True "),
              std::string::npos)
        << failure();
    EXPECT_TRUE(file_holds(phone_log("41"), "\nBYE sip:", 20)) << failure();
    phone41.stop();
    const std::string heard = baresip_heard(phone_dir("41"));
    EXPECT_EQ(heard.substr(0, 5), "1000 ") << heard << failure();

    // 41 calls 40 and hangs up when its 8 s tone ends.
    peer_process caller41;
    ASSERT_NO_FATAL_FAILURE(start_phone(caller41, 1, "41", "auto", 40, "40", false, 440, 8));
    ASSERT_TRUE(file_holds(lines, "bye ", 60)) << failure();
    const std::string text = case_file_text(lines);
    EXPECT_NE(text.find("incoming True\nanswered True\nconnected True\nrtp True True "), std::string::npos)
        << failure();
    EXPECT_NE(text.find("bye True True True\n"), std::string::npos) << failure();
    for (int n = 0; n < 100 && browser.running(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(browser.running()) << failure();
}
