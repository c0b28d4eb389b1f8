// SRTP offers over UDP against the server program, from linphone's console
// phone and from baresip as extension 40 calling baresip 41 (answering at
// once), the server's packets read from its log.  Over a transport that is
// not encrypted the server takes no SDES key.  A phone that requires SRTP
// offers RTP/SAVP: an answer may not change the stream's profile (RFC
// 3264, section 6), so the server refuses the stream, "m=audio 0
// RTP/SAVP", and no RTP/AVP answer reaches the caller.  A phone that
// offers SRTP as best effort (RTP/AVP with a=crypto) talks in plain RTP as
// before: both phones establish the call.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "../baresip_config.h"
#include "../loopback_ports.h"
#include "../peer_process.h"
#include "call_server.h"
#include "linphone_phone.h"

namespace {

using namespace std::chrono_literals;

struct srtp_offer_case {
    const char* what;
    bool linphone;   // the caller: linphonec, else baresip
    bool mandatory;  // SRTP required (RTP/SAVP), else best effort
};

class srtp_offer : public testing::TestWithParam<srtp_offer_case> {
protected:
    void SetUp() override {
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    }
    std::string server_log() const { return case_file_text(server.dir + "/server.log"); }
    // The SDP answers the server sent the caller 40: its 200 responses to
    // 40's INVITE in the log of the dialogs' packets.
    std::string answers_to_caller() const {
        const std::string log = server_log();
        std::string out;
        for (size_t at = log.find("SIP/2.0 200 "); at != std::string::npos; at = log.find("SIP/2.0 200 ", at + 1)) {
            const size_t end = log.find("\n\n", at);
            const std::string message = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (std::regex_search(message, std::regex("\nFrom: <?sip:40@")) &&
                std::regex_search(message, std::regex("\nCSeq: *[0-9]+ INVITE")))
                out += message + "\n--\n";
        }
        return out;
    }

    call_server server;
};

TEST_P(srtp_offer, an_srtp_offer_over_udp_is_answered_in_its_own_profile) {
    const srtp_offer_case& c = GetParam();
    ASSERT_TRUE(server.start("srtp", real_call_server_port(1), nullptr, "<log_sip_dialog>true</log_sip_dialog>"))
        << server_log();
    const int block = free_port_block(phone_ports_start(), 40, 40);
    ASSERT_NE(block, 0) << "no free local ports for the phones";
    char home[PATH_MAX];
    ASSERT_TRUE(getcwd(home, sizeof home));

    // 41 answers at once.
    const std::string callee = std::string(home) + "/phone_41";
    ASSERT_TRUE(
        write_baresip_phone(callee, block, block + 2, baresip_extension_account("41", server.port, true, "auto"), 440));
    peer_process answering;
    ASSERT_TRUE(answering.start(baresip_command(callee, {"-t", "30"}), callee + ".log"));
    ASSERT_TRUE(file_holds(callee + ".log", "} 200 ", 10)) << case_file_text(callee + ".log");

    const std::string caller = std::string(home) + "/phone_40";
    linphone_phone linphone;
    peer_process baresip;
    std::string caller_log_file;
    if (c.linphone) {
        ASSERT_TRUE(linphone.start(caller, "40", block + 20, block + 22, server.port,
                                   "media_encryption=srtp\nmedia_encryption_mandatory=1"));
        ASSERT_TRUE(linphone.command("call sip:41@pbx.example"));
    } else {
        ASSERT_TRUE(write_baresip_phone(caller, block + 20, block + 22,
                                        baresip_extension_account("40", server.port, false, "auto") +
                                            (c.mandatory ? ";mediaenc=srtp-mand" : ";mediaenc=srtp"),
                                        1000));
        std::ofstream(caller + "/config", std::ios::app) << "module srtp.so\n";
        caller_log_file = caller + ".log";
        ASSERT_TRUE(
            baresip.start(baresip_command(caller, {"-t", "30", "-e", "/dial sip:41@pbx.example"}), caller_log_file));
    }
    auto caller_log = [&] { return c.linphone ? linphone.log() : case_file_text(caller_log_file); };

    if (c.mandatory) {
        // The refusal reaches the caller; its offer was RTP/SAVP.
        for (int n = 0; n < 150 && answers_to_caller().empty(); ++n) std::this_thread::sleep_for(100ms);
        const std::string answers = answers_to_caller();
        EXPECT_NE(answers.find("m=audio 0 RTP/SAVP"), std::string::npos) << answers << caller_log() << server_log();
        EXPECT_FALSE(std::regex_search(answers, std::regex("m=audio [0-9]+ RTP/AVP")))
            << "no answer changes the profile: " << answers;
        EXPECT_EQ(answers.find("a=crypto"), std::string::npos) << "no key over UDP: " << answers;
        EXPECT_GE(server.log_count("Refuse the RTP/SAVP audio stream"), 1) << server_log();
    } else {
        // The call works in plain RTP, as before.
        EXPECT_TRUE(file_holds(callee + ".log", "Call established", 15))
            << case_file_text(callee + ".log") << caller_log() << server.call_lines();
        for (int n = 0; n < 100 && answers_to_caller().empty(); ++n) std::this_thread::sleep_for(100ms);
        const std::string answers = answers_to_caller();
        EXPECT_TRUE(std::regex_search(answers, std::regex("m=audio [1-9][0-9]* RTP/AVP "))) << answers;
        EXPECT_EQ(answers.find("a=crypto"), std::string::npos) << "no key over UDP: " << answers;
        EXPECT_EQ(server.log_count("Refuse the RTP/SAVP audio stream"), 0) << server_log();
    }
}

// linphone (5.1) offers RTP/SAVP with its keys for optional SRTP too, so
// it is refused over UDP like a phone that requires SRTP: the best-effort
// form RTP/AVP with a=crypto comes from baresip alone.
const srtp_offer_case srtp_offer_cases[] = {
    {"linphonec_srtp_mandatory", true, true},
    {"baresip_srtp_mandatory", false, true},
    {"baresip_srtp_best_effort", false, false},
};

INSTANTIATE_TEST_SUITE_P(peers, srtp_offer, testing::ValuesIn(srtp_offer_cases),
                         [](const testing::TestParamInfo<srtp_offer_case>& info) { return info.param.what; });

}  // namespace
