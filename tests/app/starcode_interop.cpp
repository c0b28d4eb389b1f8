// Star codes through the server program: a sipp phone of extension 201
// dials the domain's default codes, some with RFC 2833 keys behind them;
// each call is answered, plays its step's prompts (sox tones the test
// writes) and is ended by the server, and the settings the code changed
// are in 201's stored row.  Calls of a sipp 202 (or 201) then show what
// the change does, to a registered sipp phone of 203 or to aiosmtpd for
// the call trace.  The cases skip without sipp or sox.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "starcode_phone.h"
#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "../web/sipp_messages.h"
#include "call_server.h"
#include "case_directory.h"
#include "deposit_files.h"
#include "extension_caller.h"
#include "notice_peers.h"

namespace {

TEST_F(starcode_phone, forwarding_codes_and_keys) {
    dial("*71203");
    EXPECT_EQ(setting("cfa"), "203");
    dial("*72");
    EXPECT_EQ(setting("cfa"), "");
    dial("*71", {2, 0, 3, 11});
    EXPECT_EQ(setting("cfa"), "203") << server.lines_with("star code");
    dial("*607");
    EXPECT_EQ(setting("cfa"), "") << "the toggle switches it off";
    dial("*607203");
    EXPECT_EQ(setting("cfa"), "203") << "and on again to the digits behind it";
}

TEST_F(starcode_phone, do_not_disturb_and_blocking_codes) {
    struct row {
        const char* code;
        const char* column;
        const char* value;
    } rows[] = {
        {"*78", "dnd", "true"},        {"*79", "dnd", "false"},       {"*606", "dnd", "true"},
        {"*67", "block_cid", "true"},  {"*68", "block_cid", "false"}, {"*88", "anonymous", "true"},
        {"*89", "anonymous", "false"},
    };
    for (const row& r : rows) {
        dial(r.code);
        EXPECT_EQ(setting(r.column), r.value) << r.code;
    }
}

// 201's phone subscribes to "as-feature-event": the first NOTIFY carries
// the four documents in one multipart body (do-not-disturb, forward all,
// busy, no answer); "*71203" then sends the ForwardingEvent alone.
TEST_F(starcode_phone, feature_events_of_the_subscription_and_a_change) {
    using namespace std::chrono_literals;
    const int port = claimed_loopback_port();
    ASSERT_NE(port, 0);
    const std::string notify = "  <recv request=\"NOTIFY\" timeout=\"20000\"/>\n" + sipp_ok();
    std::ofstream("subscriber.xml") << ext_scenario(feature_subscribe("201", "") + notify + notify);
    peer_process subscriber;
    ASSERT_TRUE(subscriber.start({"sipp", "-sf", "subscriber.xml", "-m", "1", "-t", "u1", "-au", "201", "-ap",
                                  "secret201", "-auth_uri", "201@pbx.example", "-i", "127.0.0.1", "-p",
                                  std::to_string(port), "127.0.0.1:" + std::to_string(server.port), "-nostdin",
                                  "-timeout", "40s", "-trace_msg", "-message_file", "subscriber_messages.log"},
                                 "subscriber.out"));
    ASSERT_TRUE(file_holds("subscriber_messages.log", "</ForwardingEvent>", 10)) << server.lines_with("otif");
    dial("*71203");
    ASSERT_TRUE(file_holds("subscriber_messages.log", "<forwardTo>203</forwardTo>", 10))
        << case_file_text("subscriber_messages.log");
    const std::string messages = case_file_text("subscriber_messages.log");
    const size_t first = messages.find("Content-Type: multipart/mixed;boundary=\"b-");
    ASSERT_NE(first, std::string::npos) << messages;
    size_t at = first;
    for (const char* document : {"<DoNotDisturbEvent", "<forwardingType>forwardImmediate</forwardingType>",
                                 "<forwardingType>forwardBusy</forwardingType>",
                                 "<forwardingType>forwardNoAns</forwardingType>"}) {
        at = messages.find(document, at);
        ASSERT_NE(at, std::string::npos) << document << " in order:\n" << messages;
    }
    // The change's NOTIFY, the last one the phone received, up to its answer.
    const size_t last = messages.rfind("NOTIFY sip:201@");
    ASSERT_GT(last, at) << messages;
    const std::string change = messages.substr(last, messages.find("SIP/2.0 200", last) - last);
    EXPECT_NE(change.find("Content-Type: application/x-as-feature-event+xml"), std::string::npos) << change;
    EXPECT_EQ(change.find("multipart"), std::string::npos) << "one document alone:\n" << change;
    for (const char* line : {"<forwardingType>forwardImmediate</forwardingType>", "<forwardStatus>true</forwardStatus>",
                             "<forwardTo>203</forwardTo>"})
        EXPECT_NE(change.find(line), std::string::npos) << line << " in\n" << change;
    for (int n = 0; n < 100 && subscriber.running(); ++n) std::this_thread::sleep_for(100ms);
}

// After "*71203" the call of 202 to 201 rings 203.
TEST_F(starcode_phone, forwarding_set_by_code_reaches_the_destination) {
    dial("*71203");
    ASSERT_EQ(setting("cfa"), "203");
    ASSERT_NO_FATAL_FAILURE(answering_203());
    EXPECT_TRUE(call("202", "201", answered_call)) << case_file_text("caller_errors.log") << server.call_lines();
    EXPECT_TRUE(phone203_done()) << case_file_text("phone203_errors.log");
}

// "*70", the extension 203 and its mailbox PIN: 203's calls go to 201.
TEST_F(starcode_phone, hot_desking_with_extension_and_pin) {
    dial("*70", {2, 0, 3, 4, 7, 1, 1});
    EXPECT_EQ(setting("cfr", "secret203"), "201") << server.lines_with("star code");
}

// "*63" mails 201's newest call record to 201's address; without any
// record it sends nothing.
class starcode_trace : public starcode_phone {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
        ASSERT_NO_FATAL_FAILURE(start_server("<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                             "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
    }
    notice_peers peers;
};

TEST_F(starcode_trace, the_last_call_record_reaches_the_mail_server) {
    dial("*63");
    ASSERT_NO_FATAL_FAILURE(answering_203());
    EXPECT_TRUE(call("201", "203", answered_call)) << case_file_text("caller_errors.log") << server.call_lines();
    EXPECT_TRUE(phone203_done()) << case_file_text("phone203_errors.log");
    dial("*63");
    ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail");
    std::string body;
    json_value headers = notice_peers::message(1, body);
    auto text = [](const str& s) { return std::string(s.view()); };
    EXPECT_NE(text(headers.get_string(str("To"))).find("<ann@example.com>"), std::string::npos)
        << text(headers.get_string(str("To")));
    EXPECT_NE(text(headers.get_string(str("Subject"))).find("CDR for call with"), std::string::npos)
        << text(headers.get_string(str("Subject")));
    EXPECT_NE(body.find("203"), std::string::npos) << body;
    EXPECT_FALSE(notice_peers::arrived("mail/2.json")) << "the first \"*63\" found no record to send";
}

}  // namespace
