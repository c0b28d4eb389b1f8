// The busy lamp of extension 41 through the server program, watched by a
// sipp phone of extension 42 (which may pick up 41's calls: "pickup" is a
// default permission).  It subscribes with "Event: dialog" and takes every
// NOTIFY; then a sipp caller (40) calls 41, whose sipp phone rings for two
// seconds, answers and is hung up on.  The dialog-info bodies, read from the
// watcher's message log and parsed by Python's XML parser in the
// dialog-info namespace, must go from no dialog (version 1) to early (41 the
// recipient, the remote target the pickup code and "41"), confirmed,
// terminated and no dialog again, the versions strictly rising.  A Python
// http.server named in the domain's "notification_url" receives the
// call-state posts: the call of 40 to 41, and no call once it has ended.
// A browser of 42 (Python websockets, logged in by curl) that sends
// {"action":"blf","add":["41"]} gets the same call as "blf" events, and its
// login posts 42's user state.  The cases skip without sipp (and curl and
// python3-websockets for the browser).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "../web/sipp_messages.h"
#include "call_server.h"
#include "case_directory.h"
#include "core/json.h"
#include "crypto/digest.h"
#include "extension_caller.h"

namespace {

using namespace std::chrono_literals;

// The port of the web service that the status posts go to.
std::string status_port;

void watcher_rows(int32_t domain, int32_t, int32_t) {
    set_extension_column(real_call_extension(domain, "42", "secret42"), "app_pass", "app42");
    memory_table(table_id::domains).set(domain, str("code_pickup"), str("*87"), db_write::notify);
    memory_table(table_id::domains)
        .set(domain, str("notification_url"), str(("http://127.0.0.1:" + status_port + "/state").c_str()),
             db_write::notify);
}

// 42's SUBSCRIBE to 41's dialogs with the CSeq given and `extra` lines.
std::string dialog_subscribe(const char* cseq, const char* extra) {
    return std::string(R"(
  <send><![CDATA[
SUBSCRIBE sip:41@pbx.example SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:42@pbx.example>;tag=w[call_number]
To: <sip:41@pbx.example>
Call-ID: [call_id]
CSeq: )") + cseq +
           R"( SUBSCRIBE
Contact: <sip:42@[local_ip]:[local_port]>
Event: dialog
Accept: application/dialog-info+xml
Expires: 300
Max-Forwards: 70
)" + extra +
           R"(Content-Length: 0

]]></send>
)";
}

// The watcher: the subscription with digest, then every NOTIFY taken with
// 200 until none comes for a minute (the case stops it long before).
const std::string dialog_watcher = dialog_subscribe("1", "") + "  <recv response=\"401\" auth=\"true\"/>\n" +
                                   dialog_subscribe("2", "[authentication]\n") +
                                   "  <recv response=\"200\"/>\n  <label id=\"1\"/>\n"
                                   "  <recv request=\"NOTIFY\" timeout=\"60000\" ontimeout=\"2\"/>\n" +
                                   [] {
                                       std::string ok = sipp_ok();
                                       ok.replace(ok.find("<send>"), 6, "<send next=\"1\">");
                                       return ok;
                                   }() +
                                   "  <label id=\"2\"/>\n";

// 41's phone: rings two seconds, answers, and takes the caller's BYE.
const std::string ringing_phone =
    "  <recv request=\"INVITE\"/>\n" +
    send_response({.status = "180 Ringing", .to_tag = "ph", .headers = sipp_contact("41")}) +
    "  <pause milliseconds=\"2000\"/>\n" +
    send_response({.status = "200 OK",
                   .to_tag = "ph",
                   .headers = sipp_contact("41"),
                   .sdp = sipp_sdp("- 2 2", sipp_pcmu_audio)}) +
    "  <recv request=\"ACK\"/>\n  <recv request=\"BYE\"/>\n" + sipp_ok();

// The caller 40: answered after the ringing, hangs up two seconds later.
const std::string hanging_up_caller = ext_scenario(ext_invite + R"(  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + "  <pause milliseconds=\"2000\"/>\n" +
                                                   ext_caller_bye("3"));

// One line per dialog-info NOTIFY that sipp's message log holds:
// "<version> <entity> <dialogs>", the dialogs "none" or, comma-joined,
// "<state>/<direction>/<user of the remote target>" ("-" for none).  A
// retransmission (a CSeq seen before) is skipped.
const char* const notify_summary_py = R"(import re, sys
import xml.etree.ElementTree as ET
ns = {'d': 'urn:ietf:params:xml:ns:dialog-info'}
text = open(sys.argv[1], encoding='latin-1').read().replace('\r\n', '\n')
seen = set()
for block in re.split(r'\n-{20,}[^\n]*\n', '\n' + text):
    if 'message received' not in block: continue
    message = block.split('\n\n', 1)[1] if '\n\n' in block else ''
    if not message.startswith('NOTIFY ') or '\n\n' not in message: continue
    head, body = message.split('\n\n', 1)
    cseq = re.search(r'(?im)^CSeq:\s*(\d+)', head)
    if cseq is None or cseq.group(1) in seen: continue
    seen.add(cseq.group(1))
    body = body.strip()
    if not body: continue
    root = ET.fromstring(body)
    dialogs = []
    for d in root.findall('d:dialog', ns):
        target = d.find('d:remote/d:target', ns)
        user = '-'
        if target is not None:
            m = re.match(r'sips?:([^@;>]*)@', target.get('uri', ''))
            user = m.group(1) if m else target.get('uri')
        dialogs.append('%s/%s/%s' % (d.findtext('d:state', '-', ns), d.get('direction', '-'), user))
    print(root.get('version'), root.get('entity'), ','.join(dialogs) or 'none')
)";

struct notify_line {
    int version = 0;
    std::string entity, dialogs;
};

class busy_lamp : public testing::Test {
protected:
    // The case's ports: SIP of the watcher, the phone, the registering
    // sipp and the caller at +0 to +3; media of the phone at +4, of the
    // caller at +8.
    void SetUp() override {
        if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
        sipp_ports = free_port_block(phone_ports_start(), 12, 40);
        ASSERT_NE(sipp_ports, 0) << "no free block of local ports";
        ASSERT_EQ(system(("rm -rf " + status_dir + " && mkdir " + status_dir).c_str()), 0);
        ASSERT_TRUE(status_service.start({debian_python3, CALVORN_SOURCE_DIR "/tests/interfaces/action_url_server.py",
                                          status_dir + "/port", status_dir},
                                         status_dir + ".out"));
        for (int n = 0; n < 200 && access((status_dir + "/port").c_str(), F_OK) != 0; ++n)
            std::this_thread::sleep_for(50ms);
        status_port = case_file_text(status_dir + "/port");
        while (!status_port.empty() && status_port.back() == '\n') status_port.pop_back();
        ASSERT_FALSE(status_port.empty()) << case_file_text(status_dir + ".out");
    }
    void start(const std::string& settings_elements = "") {
        ASSERT_TRUE(
            server.start(std::string("busy_lamp_") + testing::UnitTest::GetInstance()->current_test_info()->name(),
                         real_call_server_port(1), watcher_rows, settings_elements))
            << case_file_text(server.dir + "/server.log");
    }
    // 41's phone registered, then 40's call to it: rings, is answered and
    // hung up by the caller.
    void call_41() {
        const std::string at = " 127.0.0.1:" + std::to_string(server.port);
        std::ofstream(server.dir + "/phone.xml") << ext_scenario(ringing_phone);
        std::vector<std::string> args = sipp_args("phone", sipp_ports + 1, std::to_string(sipp_ports + 4));
        args.push_back(at.substr(1));
        ASSERT_TRUE(phone.start(args, server.dir + "/phone.out"));
        for (int n = 0; n < 100 && !real_call_udp_bound(sipp_ports + 1); ++n) std::this_thread::sleep_for(50ms);
        std::ofstream(server.dir + "/register.xml") << ext_scenario(sipp_register("41", sipp_ports + 1));
        ASSERT_EQ(std::atoi(run_command("sipp -sf " + server.dir +
                                        "/register.xml -m 1 -t u1 -au 41 -ap secret41 "
                                        "-i 127.0.0.1 -p " +
                                        std::to_string(sipp_ports + 2) + at +
                                        " -nostdin -timeout 30s -recv_timeout 20000 >/dev/null 2>&1; echo $?")
                                .c_str()),
                  0)
            << "41 registered";
        std::ofstream(server.dir + "/caller.xml") << hanging_up_caller;
        const std::string called =
            run_command("sipp -sf " + server.dir +
                        "/caller.xml -m 1 -t u1 -au 40 -ap secret40 -auth_uri 41@pbx.example "
                        "-i 127.0.0.1 -p " +
                        std::to_string(sipp_ports + 3) + " -mp " + std::to_string(sipp_ports + 8) + at +
                        " -nostdin -timeout 60s -recv_timeout 30000 -trace_err -error_file " + server.dir +
                        "/caller_errors.log >/dev/null 2>&1; echo $?");
        EXPECT_EQ(std::atoi(called.c_str()), 0)
            << case_file_text(server.dir + "/caller_errors.log") << case_file_text(server.dir + "/phone_errors.log")
            << server.call_lines();
    }
    // A sipp of one scenario run on its port (its media on `media` when
    // given), with its errors and messages logged in the server's directory.
    std::vector<std::string> sipp_args(const std::string& name, int port, const std::string& media) const {
        std::vector<std::string> args{"sipp", "-sf", server.dir + "/" + name + ".xml"};
        for (const char* word : {"-m", "1", "-t", "u1", "-i", "127.0.0.1", "-p"}) args.push_back(word);
        args.push_back(std::to_string(port));
        if (!media.empty()) args.insert(args.end(), {"-mp", media});
        args.insert(args.end(), {"-nostdin", "-timeout", "90s", "-trace_err", "-error_file",
                                 server.dir + "/" + name + "_errors.log", "-trace_msg", "-message_file",
                                 server.dir + "/" + name + "_messages.log"});
        return args;
    }
    // The NOTIFYs the watcher has taken so far.
    std::vector<notify_line> notifies() const {
        std::ofstream(server.dir + "/notify_summary.py") << notify_summary_py;
        std::istringstream out(run_command(std::string(debian_python3) + " " + server.dir + "/notify_summary.py " +
                                           server.dir + "/watcher_messages.log 2>&1"));
        std::vector<notify_line> lines;
        notify_line l;
        while (out >> l.version >> l.entity >> l.dialogs) lines.push_back(l);
        return lines;
    }
    std::string watcher_log() const {
        std::string text = case_file_text(server.dir + "/watcher_messages.log");
        return "\nwatcher: " + text.substr(text.size() > 12000 ? text.size() - 12000 : 0) +
               "\nwatcher errors: " + case_file_text(server.dir + "/watcher_errors.log");
    }

    // The bodies of the posts to the status URL so far, in order.
    std::vector<std::string> status_posts() const {
        std::vector<std::string> bodies;
        for (int n = 1;; ++n) {
            const std::string text = case_file_text(status_dir + "/" + std::to_string(n) + ".json");
            if (text.empty()) return bodies;
            json_value post(str(text.c_str()));
            bodies.push_back(std::string(post.get_string(str("method")).view()) + " " +
                             std::string(post.get_string(str("path")).view()) + " " +
                             std::string(post.get_string(str("body")).view()));
        }
    }

    // The web service's own directory, one per case (cases run side by side).
    const std::string status_dir =
        std::string("busy_lamp_status_") + testing::UnitTest::GetInstance()->current_test_info()->name();
    peer_process status_service, phone;
    call_server server;
    int sipp_ports = 0;
};

}  // namespace

TEST_F(busy_lamp, a_sip_watcher_sees_the_call_ring_answer_and_end) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string at = " 127.0.0.1:" + std::to_string(server.port);
    std::ofstream(server.dir + "/watcher.xml") << ext_scenario(dialog_watcher);
    peer_process watcher;
    std::vector<std::string> args = sipp_args("watcher", sipp_ports, "");
    args.insert(args.end(), {"-au", "42", "-ap", "secret42", "-auth_uri", "41@pbx.example", at.substr(1)});
    ASSERT_TRUE(watcher.start(args, server.dir + "/watcher.out"));
    for (int n = 0; n < 300 && notifies().empty(); ++n) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(notifies().size(), 1u) << watcher_log() << server.lines_with("SUBSCRIBE");
    EXPECT_EQ(notifies()[0].version, 1);
    EXPECT_EQ(notifies()[0].entity, "sip:41@pbx.example");
    EXPECT_EQ(notifies()[0].dialogs, "none");

    ASSERT_NO_FATAL_FAILURE(call_41());

    // The call's end is reported.
    auto ended = [&] {
        for (const notify_line& l : notifies())
            if (l.dialogs.find("terminated") != std::string::npos) return true;
        return false;
    };
    for (int n = 0; n < 300 && !ended(); ++n) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(2s);  // a NOTIFY that drops the ended dialog, when one comes
    watcher.stop();
    phone.stop();

    const std::vector<notify_line> lines = notifies();
    std::string seen;
    for (const notify_line& l : lines) seen += std::to_string(l.version) + " " + l.entity + " " + l.dialogs + "\n";
    // The states one after the other, a repeat folded.
    std::vector<std::string> states;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(lines[i].version, lines[i - 1].version) << seen;
        }
        EXPECT_EQ(lines[i].entity, "sip:41@pbx.example") << seen;
        if (states.empty() || states.back() != lines[i].dialogs) states.push_back(lines[i].dialogs);
    }
    // The terminated copy goes with the account's next change; when the
    // call's end and its last leg's removal fall into one calculation no
    // such change follows, and the lamp's last word is "terminated".
    if (!states.empty() && states.back() == "none" && states.size() > 1) states.pop_back();
    const std::vector<std::string> expected{"none", "early/recipient/*8741", "confirmed/recipient/-",
                                            "terminated/recipient/-"};
    EXPECT_EQ(states, expected) << seen << watcher_log();

    // The posts trail the call by the throttle's second at most.
    const std::string no_call = "POST /state {\"action\":\"call-state\",\"calls\":[]}";
    for (int n = 0; n < 150 && (status_posts().empty() || status_posts().back() != no_call); ++n)
        std::this_thread::sleep_for(100ms);
    const std::vector<std::string> posts = status_posts();
    std::string all;
    for (const std::string& p : posts) all += p + "\n";
    ASSERT_FALSE(posts.empty()) << server.lines_with("state");
    EXPECT_EQ(posts.back(), no_call) << all;
    int with_the_call = 0;
    for (const std::string& p : posts)
        with_the_call += p.find("\"from-number\":\"40\"") != std::string::npos &&
                         p.find("\"to-number\":\"41\"") != std::string::npos;
    EXPECT_GE(with_the_call, 1) << all;
}

TEST_F(busy_lamp, a_browser_watcher_gets_the_blf_events_and_its_login_posts_the_user_state) {
    if (run_command("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
    if (system((std::string(debian_python3) + " -c 'import websockets' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "Python websockets (python3-websockets) is not installed";
    const int web_port = claimed_loopback_port();
    ASSERT_NE(web_port, 0) << "no free local port for the web server";
    ASSERT_NO_FATAL_FAILURE(start("<ip_http_port>" + std::to_string(web_port) + "</ip_http_port>"));
    const std::string proof(md5_hex(str("app42")).view());
    std::string session =
        run_command("timeout 30 curl -s -X POST -d '{\"name\":\"auth\",\"value\":\"42@pbx.example " + proof +
                    "\"}' http://127.0.0.1:" + std::to_string(web_port) + "/rest/system/session");
    ASSERT_GT(session.size(), 2u) << "42 logged in";
    session = session.substr(1, session.size() - 2);

    peer_process browser;
    const std::string events = server.dir + "/browser.out";
    ASSERT_TRUE(browser.start({debian_python3, CALVORN_SOURCE_DIR "/tests/rest/websocket_client.py",
                               std::to_string(web_port), "listen", session, "60", R"({"action":"blf","add":["41"]})"},
                              events));
    ASSERT_TRUE(file_holds(events, "listening", 30)) << case_file_text(events);
    ASSERT_NO_FATAL_FAILURE(call_41());
    const std::string idle = R"({"action":"blf","user":"41","calls":[]})";
    // The last event shows 41 idle again once the call has ended.
    auto idle_again = [&] {
        const std::string text = case_file_text(events);
        return text.find("\"confirmed\"") != std::string::npos && text.size() > idle.size() &&
               text.rfind(idle + "\n") == text.size() - idle.size() - 1;
    };
    for (int n = 0; n < 300 && !idle_again(); ++n) std::this_thread::sleep_for(100ms);
    browser.stop();
    phone.stop();

    // The blf events one after the other, a repeat folded; the dnd and chat
    // states come once, with the subscription.
    std::vector<std::string> blf;
    std::istringstream lines(case_file_text(events));
    int dnd = 0, chat = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"dnd\":") != std::string::npos) ++dnd;
        if (line.find("\"chat\":") != std::string::npos) ++chat;
        if (line.rfind("{\"action\":\"blf\",\"user\":\"41\",\"calls\":", 0) != 0) continue;
        if (blf.empty() || blf.back() != line) blf.push_back(line);
    }
    const std::vector<std::string> expected{
        idle,
        R"({"action":"blf","user":"41","calls":[{"state":"early","direction":"recipient","name":"40","number":"40","pickup":")",
        R"({"action":"blf","user":"41","calls":[{"state":"confirmed","direction":"recipient","name":"40","number":"40"}]})",
        idle};
    ASSERT_EQ(blf.size(), expected.size()) << case_file_text(events);
    for (size_t i = 0; i < blf.size(); ++i) EXPECT_EQ(blf[i].rfind(expected[i], 0), 0u) << i << ": " << blf[i];
    EXPECT_EQ(dnd, 1) << case_file_text(events);
    EXPECT_EQ(chat, 1) << case_file_text(events);

    // The login posted 42's user state to the status URL.
    bool posted = false;
    for (int n = 0; n < 100 && !posted; ++n) {
        for (const std::string& p : status_posts())
            posted = posted || p.rfind(
                                   "POST /state {\"action\":\"user-state\",\"type\":\"extensions\",\"account\":\"42\","
                                   "\"domain\":\"pbx.example\"",
                                   0) == 0;
        if (!posted) std::this_thread::sleep_for(100ms);
    }
    std::string all;
    for (const std::string& p : status_posts()) all += p + "\n";
    EXPECT_TRUE(posted) << all;
}
