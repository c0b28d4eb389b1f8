// SRTP offers over UDP against the server program, from linphone's console
// phone, from baresip and from sipp as extension 40 calling baresip 41
// (answering at once), the server's packets read from its log.  Over a
// transport that is not encrypted the server takes no SDES key.  A phone
// that requires SRTP offers RTP/SAVP only: an answer may not change the
// stream's profile (RFC 3264, section 6), so no answer could carry audio,
// and the server refuses the call with 488 and a Warning that says why
// before 41 rings.  A phone that offers SRTP as best effort (RTP/AVP with
// a=crypto) talks in plain RTP as before: both phones establish the call.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "../baresip_config.h"
#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "call_server.h"
#include "extension_caller.h"
#include "linphone_phone.h"

namespace {

using namespace std::chrono_literals;

enum class srtp_caller { linphone, baresip, sipp };

struct srtp_offer_case {
    const char* what;
    srtp_caller caller;
    bool mandatory;  // SRTP required (RTP/SAVP only), else best effort
};

// sipp's offer of SRTP only: RTP/SAVP with its key, no RTP/AVP stream.
const char* const savp_only_media =
    "m=audio [media_port] RTP/SAVP 0 101\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:MTIzNDU2Nzg5QUJDREUwMTIzNDU2Nzg5QUJDREVG\n"
    "a=rtpmap:0 PCMU/8000\na=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\n";

class srtp_offer : public testing::TestWithParam<srtp_offer_case> {
protected:
    void SetUp() override {
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    }
    std::string server_log() const { return case_file_text(server.dir + "/server.log"); }
    // The final answers with the status line `status` ("200 ", "488 ") that
    // the server sent the caller 40 to its INVITE, in the log of the
    // dialogs' packets.
    std::string answers_to_caller(const std::string& status) const {
        const std::string log = server_log();
        const std::string start = "SIP/2.0 " + status;
        std::string out;
        for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1)) {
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

TEST_P(srtp_offer, an_srtp_offer_over_udp_is_refused_before_anyone_rings_or_talks_plain_rtp) {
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
    ASSERT_TRUE(answering.start({"baresip", "-f", callee, "-t", "30"}, callee + ".log"));
    ASSERT_TRUE(file_holds(callee + ".log", "} 200 ", 10)) << case_file_text(callee + ".log");

    const std::string caller = std::string(home) + "/phone_40";
    linphone_phone linphone;
    peer_process baresip;
    std::string caller_log_file = caller + ".log";
    std::string sipp_status;
    switch (c.caller) {
        case srtp_caller::linphone:
            ASSERT_TRUE(linphone.start(caller, "40", block + 20, block + 22, server.port,
                                       "media_encryption=srtp\nmedia_encryption_mandatory=1"));
            ASSERT_TRUE(linphone.command("call sip:41@pbx.example"));
            break;
        case srtp_caller::baresip:
            ASSERT_TRUE(write_baresip_phone(caller, block + 20, block + 22,
                                            baresip_extension_account("40", server.port, false, "auto") +
                                                (c.mandatory ? ";mediaenc=srtp-mand" : ";mediaenc=srtp"),
                                            1000));
            std::ofstream(caller + "/config", std::ios::app) << "module srtp.so\n";
            ASSERT_TRUE(baresip.start({"baresip", "-f", caller, "-t", "30", "-e", "/dial sip:41@pbx.example"},
                                      caller_log_file));
            break;
        case srtp_caller::sipp: {
            // The refusal with its Warning (302, the transport protocol
            // RTP/SAVP), acknowledged; any other answer fails the scenario.
            const std::string scenario = ext_scenario(ext_invite_offering(savp_only_media) + R"(
  <recv response="488"><action>
    <ereg regexp="302 [^ ]+ &quot;RTP/SAVP refused: [^&quot;]*not encrypted&quot;" search_in="hdr"
          header="Warning:" check_it="true" assign_to="warning"/>
    <log message="[$warning]"/>
  </action></recv>
)" + ext_ack(false));
            std::ofstream(caller + ".xml") << scenario;
            sipp_status = run_command("timeout 60 sipp -sf " + caller +
                                      ".xml -m 1 -t u1 -au 40 -ap secret40 "
                                      "-auth_uri 41@pbx.example -i 127.0.0.1 -p " +
                                      std::to_string(block + 20) + " -mp " + std::to_string(block + 22) +
                                      " 127.0.0.1:" + std::to_string(server.port) +
                                      " -nostdin -timeout 30s -recv_timeout 15000 -trace_err -error_file " + caller +
                                      "-errors.log > " + caller_log_file + " 2>&1; echo $?");
            break;
        }
    }
    auto caller_log = [&] {
        return c.caller == srtp_caller::linphone ? linphone.log() : case_file_text(caller_log_file);
    };

    if (c.mandatory) {
        // The refusal reaches the caller before anyone rings: 488 with the
        // reason, no answer with audio refused in it, and 41 saw nothing.
        if (c.caller == srtp_caller::sipp) {
            EXPECT_EQ(sipp_status, "0\n") << case_file_text(caller + "-errors.log") << server_log();
        }
        for (int n = 0; n < 150 && answers_to_caller("488 ").empty(); ++n) std::this_thread::sleep_for(100ms);
        const std::string refusals = answers_to_caller("488 ");
        EXPECT_NE(refusals.find("SIP/2.0 488 Not Acceptable Here"), std::string::npos) << caller_log() << server_log();
        EXPECT_TRUE(std::regex_search(refusals, std::regex("\nWarning: 302 pbx\\.example \"RTP/SAVP refused: its key "
                                                           "came over a transport that is not encrypted\"")))
            << refusals;
        EXPECT_EQ(answers_to_caller("200 "), "") << "no answer with the stream refused in it";
        EXPECT_EQ(case_file_text(callee + ".log").find("Incoming call"), std::string::npos)
            << "41 rang: " << case_file_text(callee + ".log");
        EXPECT_GE(server.log_count("Refuse the call before it rings: its key came over a transport that is not "
                                   "encrypted"),
                  1)
            << server_log();
    } else {
        // The call works in plain RTP, as before.
        EXPECT_TRUE(file_holds(callee + ".log", "Call established", 15))
            << case_file_text(callee + ".log") << caller_log() << server.call_lines();
        for (int n = 0; n < 100 && answers_to_caller("200 ").empty(); ++n) std::this_thread::sleep_for(100ms);
        const std::string answers = answers_to_caller("200 ");
        EXPECT_TRUE(std::regex_search(answers, std::regex("m=audio [1-9][0-9]* RTP/AVP "))) << answers;
        EXPECT_EQ(answers.find("a=crypto"), std::string::npos) << "no key over UDP: " << answers;
        EXPECT_EQ(server.log_count("Refuse the RTP/SAVP audio stream"), 0) << server_log();
    }
}

// linphone (5.1) offers RTP/SAVP with its keys for optional SRTP too, so
// it is refused over UDP like a phone that requires SRTP: the best-effort
// form RTP/AVP with a=crypto comes from baresip alone.
const srtp_offer_case srtp_offer_cases[] = {
    {"linphonec_srtp_mandatory", srtp_caller::linphone, true},
    {"baresip_srtp_mandatory", srtp_caller::baresip, true},
    {"sipp_srtp_only", srtp_caller::sipp, true},
    {"baresip_srtp_best_effort", srtp_caller::baresip, false},
};

INSTANTIATE_TEST_SUITE_P(peers, srtp_offer, testing::ValuesIn(srtp_offer_cases),
                         [](const testing::TestParamInfo<srtp_offer_case>& info) { return info.param.what; });

}  // namespace
