// IVR nodes against real peers on loopback: a sipp caller (extension 40)
// calls the node 500, hears its prompt (a tone the test writes as the
// node's recording) and presses RFC 2833 keys (SIP INFO where it echoes);
// a python3 HTTP server stands for the node's web service; baresip desk
// phones of 202 and 203 are where the node sends the caller; what a caller
// hears goes to a recorder on its offer's port.  The node also calls out
// itself, over sipp trunks, when curl asks for its dial test.  They skip
// without sipp or python3 (the dial test without curl).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "../web/sipp_messages.h"
#include "call_server.h"
#include "caller_ear.h"
#include "crypto/digest.h"
#include "extension_caller.h"
#include "phone_set.h"

namespace {

using namespace std::chrono_literals;

// What the node is given by the case: its control list (the web service's
// port filled in), its key patterns and its time-out.
std::string node_control_list;
std::string node_patterns;
std::string node_timeout;
std::string node_action_url;
std::string node_match_from;
// The first name of the caller 40, which the From of its calls shows.
std::string node_caller_name;
// The SIP ports of the sipp behind the first and the second trunk of the
// domain's dial plan (no trunks when 0): the first fails over on 5xx.
int node_trunk_ports[2] = {0, 0};

// One second of a 440 Hz tone, the prompt a web service gives the node.
const char* const short_prompt = "recordings/short.wav";
bool write_short_prompt() {
    return system(
               "python3 -c \"import math, struct, wave; w = wave.open('recordings/short.wav', 'wb'); "
               "w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000); w.writeframes(b''.join("
               "struct.pack('<h', int(8000 * math.sin(2 * math.pi * 440 * n / 8000))) for n in range(8000)))\"") == 0;
}

// The node 500 with its recorded prompt, a 1000 Hz tone.
void add_node(int32_t domain, int32_t caller, int32_t) {
    set_extension_column(caller, "first_name", node_caller_name);
    int32_t node = create_user(domain, 0, {str("500")}, str("ivrnodes"), true, false).to_int();
    db_table& nodes = memory_table(table_id::ivrnodes);
    int32_t row = nodes.new_row(false);
    memory_table(table_id::users).set(node, str("id"), str(row, 0), db_write::notify);
    std::string prompt = "recordings/ivr" + std::to_string(node) + ".wav";
    mkdir("recordings", 0755);
    write_tone_wav(prompt, 1000);
    write_short_prompt();
    nodes.set(row, str("timeout"), str(node_timeout.c_str()), db_write::none);
    nodes.set(row, str("acturl_settings"), str(node_action_url.c_str()), db_write::none);
    nodes.set(row, str("match_from"), str(node_match_from.c_str()), db_write::none);
    nodes.set(row, str("acturl_regex"), str("!^go (.*)$!\\1!"), db_write::none);
    nodes.set(row, str("wavfile"), str(prompt.c_str()), db_write::none);
    nodes.set(row, str("match"), str(node_patterns.c_str()), db_write::none);
    nodes.set(row, str("soap_uri"), str(node_control_list.c_str()), db_write::notify);
    // The node 100 that ends its calls after a second, and the caller
    // 4930555 whose number an initial match recognises.
    int32_t other = create_user(domain, 0, {str("100")}, str("ivrnodes"), true, false).to_int();
    int32_t other_row = nodes.new_row(false);
    memory_table(table_id::users).set(other, str("id"), str(other_row, 0), db_write::notify);
    nodes.set(other_row, str("match"), str("!^T$!-!"), db_write::none);
    nodes.set(other_row, str("timeout"), str("1"), db_write::notify);
    real_call_extension(domain, "4930555", "secret4930555");
    add_desk_extensions(domain, {"202", "203"});
    if (node_trunk_ports[0] == 0) return;
    int32_t trunks[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::string address = "127.0.0.1:" + std::to_string(node_trunk_ports[i]);
        trunks[i] = add_trunk_row(domain, {{"name", i == 0 ? "first" : "second"},
                                           {"type", "gateway"},
                                           {"outbound_proxy", address},
                                           {"aadr", address},
                                           {"failover", i == 0 ? "only_5xx" : ""}});
    }
    add_plan_over_trunk(domain, trunks[0], trunks[1]);
}

// The caller's end of the call: the node's BYE, answered.
const std::string caller_gets_bye = "  <recv request=\"BYE\" timeout=\"30000\"/>\n" + sipp_ok();

// The caller's end of a call the node sends to a phone: the server's INFO
// naming the party it talks to now, answered, and then its BYE.
const char* const caller_gets_info_and_bye = R"(  <label id="1"/>
  <recv request="INFO" optional="true" next="2"/>
  <recv request="BYE" timeout="30000"/>
  <send next="3"><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <label id="2"/>
  <send next="1"><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <label id="3"/>
)";

// The caller's end while the node's destination rings: the server's INFO
// naming the new party is answered, and the caller hangs up four seconds
// later.
const std::string caller_hangs_up = "  <recv request=\"INFO\" timeout=\"10000\"/>\n" + sipp_ok() +
                                    "  <pause milliseconds=\"4000\"/>" + ext_caller_bye("3");

// The caller's end after a transfer: the node's REFER (its Refer-To must
// name 300 at the domain) is accepted, then the caller hangs up.
const std::string caller_gets_refer = R"sipp(  <recv request="REFER" timeout="30000">
    <action>
      <ereg regexp="&lt;sip:300@pbx[.]example&gt;" search_in="hdr" header="Refer-To:" check_it="true" assign_to="target"/>
      <ereg regexp="tag=([^;>]*)" search_in="hdr" header="From:" check_it="true" assign_to="from,node_tag"/>
    </action>
  </recv>
)sipp" + send_response({.status = "202 Accepted"}) +
                                      R"sipp(  <send retrans="500"><![CDATA[
BYE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
[routes]
From: "Forty & Co" <sip:40@pbx.example>;tag=[call_number]
To: <sip:500@pbx.example>;tag=[$node_tag]
Call-ID: [call_id]
CSeq: 3 BYE
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
  <Reference variables="target,from"/>
)sipp";

// The caller 40 to 500: the INVITE with PCMU and telephone events, the
// challenge, the answer; then, after a pause of `gap_ms`, the keys of
// `keys` as RFC 2833 events behind half a second of audio (a port reports
// no key before it has heard that much), or `by_info` as SIP INFO, and the
// end.
std::string caller_scenario(const std::string& keys, int gap_ms, const std::string& end, bool by_info) {
    std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"ivr\">" +
                    ext_to(ext_invite, "500") +
                    R"(  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
  <send><![CDATA[
ACK [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
[routes]
From: "Forty & Co" <sip:40@pbx.example>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 2 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
)";
    if (!keys.empty() && by_info) {
        int cseq = 3;
        s += "  <pause milliseconds=\"" + std::to_string(gap_ms) + "\"/>\n" + ext_info_keys(keys, cseq);
    } else if (!keys.empty()) {
        std::vector<int> codes;
        for (char key : keys) codes.push_back(key == '*' ? 10 : key == '#' ? 11 : key - '0');
        write_rtp_pcap("ivr_keys.pcap", rtp_dtmf_events(codes));
        s += "  <pause milliseconds=\"" + std::to_string(gap_ms) +
             "\"/>\n  <nop><action><exec play_pcap_audio=\"ivr_keys.pcap\"/></action></nop>\n";
    }
    s += end;
    // The caller shows a display name with a character that XML escapes.
    for (size_t at = s.find("From: <sip:40@"); at != std::string::npos; at = s.find("From: <sip:40@", at + 1))
        s.insert(at + 6, "\"Forty & Co\" ");
    return s + "</scenario>\n";
}

// A web service on the port (POST and GET): it keeps each request (head and body) in
// requests.txt and answers them in turn with the answers file's lines
// ("status body", or "+seconds status body" for an answer that comes that
// much later), then ends; it ends after 60 seconds in any case.
const char* const web_service_py = R"(import http.server, sys, time
def answer(line):
    delay = '0'
    if line.startswith('+'):
        delay, line = line[1:].split(' ', 1)
    status, text = line.split(' ', 1)
    return float(delay), status, text
port, answers = int(sys.argv[1]), [answer(l.rstrip('\n')) for l in open(sys.argv[2])]
served = []
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        with open('requests.txt', 'a') as f:
            f.write(self.requestline + '\n' + str(self.headers) + body.decode('latin-1') + '\n----\n')
        delay, status, text = answers[min(len(served), len(answers) - 1)]
        served.append(1)
        time.sleep(delay)
        data = text.encode()
        self.send_response(int(status))
        self.send_header('Content-Type', 'text/xml')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    do_GET = do_POST
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', port), Handler)
server.timeout = 1
deadline = time.time() + 60
while len(served) < len(answers) and time.time() < deadline:
    server.handle_request()
)";

std::string envelope(const std::string& children) {
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><IVROutput>" + children +
           "</IVROutput></soap:Body></soap:Envelope>";
}

class ivrnode_call : public phone_set {
protected:
    void SetUp() override {
        if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
        if (run_command("command -v python3").empty()) GTEST_SKIP() << "python3 is not installed";
        sipp_ports = free_port_block(phone_ports_start(), 12, 40);
        ASSERT_NE(sipp_ports, 0) << "no free block of local ports";
    }
    void start(const std::string& control_list, const std::string& patterns, const std::string& timeout = "",
               const std::string& match_from = "") {
        node_match_from = match_from;
        node_caller_name.clear();
        node_control_list = control_list;
        node_patterns = patterns;
        node_timeout = timeout;
        ASSERT_TRUE(server.start(std::string("server_") + testing::UnitTest::GetInstance()->current_test_info()->name(),
                                 real_call_server_port(7), add_node))
            << case_file_text(server.dir + "/server.log");
    }
    // The caller's run; its errors and the server's IVR lines on failure.
    // A caller that `echoes` sends back the audio it gets and presses its
    // keys as SIP INFO: the echo and a key pcap would be two streams from
    // one media port, and the server starts a new stream towards the party
    // it connects at each change between them, which a phone may not play.
    // While `listens` is set, what the caller gets goes to the recorder
    // instead (heard()).
    void call(const std::string& keys, int gap_ms, const std::string& end = caller_gets_bye,
              const std::string& user = "40", bool echoes = false) {
        std::string scenario = caller_scenario(keys, gap_ms, end, echoes);
        for (size_t at = scenario.find("sip:40@"); at != std::string::npos; at = scenario.find("sip:40@", at + 1))
            scenario.replace(at + 4, 2, user);
        std::ofstream("ivr_caller.xml") << (listens ? offer_to_ear(scenario) : scenario);
        peer_process recorder;
        if (listens) {
            std::ofstream("recorder.py") << pcmu_recorder_py;
            std::remove("heard.ul");
            ASSERT_TRUE(
                recorder.start({"python3", "recorder.py", std::to_string(ear_port(sipp_ports + 4)), "heard.ul", "60"},
                               "recorder.log"));
            for (int n = 0; n < 100 && !udp_port_bound(ear_port(sipp_ports + 4)); ++n)
                std::this_thread::sleep_for(50ms);
        }
        std::string out = run_command(
            "sipp -sf ivr_caller.xml -m 1 -t u1 -au " + user + " -ap secret" + user +
            " -auth_uri 500@pbx.example -i 127.0.0.1 -p " + std::to_string(sipp_ports) + " -mp " +
            std::to_string(sipp_ports + 4) + (echoes ? " -rtp_echo" : "") +
            " 127.0.0.1:" + std::to_string(server.port) +
            " -nostdin -timeout 40s -recv_timeout 20000 -trace_err -error_file ivr_caller_errors.log >/dev/null "
            "2>&1; echo $?");
        EXPECT_EQ(std::atoi(out.c_str()), 0) << "caller sipp: " << case_file_text("ivr_caller_errors.log")
                                             << server.lines_with("IVR Node") << server.call_lines();
    }
    // The prompts' tones (1000 Hz the node's own, 440 Hz the web service's)
    // in the order the listening caller heard them.
    std::string heard() const { return tones_heard_in(".", "heard.ul", {1000, 440}); }
    // The python3 web service on a claimed port, with its answers.
    void start_web_service(const std::string& answers) {
        web_port = claimed_loopback_port();
        ASSERT_NE(web_port, 0);
        std::ofstream("answers.txt") << answers;
        std::ofstream("web.py") << web_service_py;
        std::remove("requests.txt");
        web = popen(("python3 web.py " + std::to_string(web_port) + " answers.txt 2>&1").c_str(), "r");
        ASSERT_NE(web, nullptr);
        for (int n = 0; n < 100 && !real_call_port_open(web_port); ++n) std::this_thread::sleep_for(100ms);
    }
    // What the web service printed; it has ended (all answers given, or
    // its minute over).
    std::string web_service_output() {
        char buf[512];
        std::string out;
        while (fgets(buf, sizeof buf, web)) out += buf;
        pclose(web);
        web = nullptr;
        return out;
    }
    void TearDown() override {
        if (web) web_service_output();
    }
    int sipp_ports = 0;
    bool listens = false;
    int web_port = 0;
    FILE* web = nullptr;
};

// "!^9$!-!": the key 9 ends the answered call (the node's BYE).
TEST_F(ivrnode_call, a_key_pattern_of_minus_ends_the_call) {
    start("", "!^9$!-!");
    call("9", 1500);
    EXPECT_EQ(server.log_count_within("IVR Node: Received DTMF 9", 10, 1), 1) << server.lines_with("IVR Node");
}

// "!^1$!202!": the key 1 (an INFO) rings 202, which answers; the caller
// sends back what it gets, so 202 hears its own 440 Hz only when the audio
// crosses the server both ways.  202 hangs up when its time is over and the caller
// gets the server's BYE.
TEST_F(ivrnode_call, the_key_1_rings_202_and_they_talk) {
    peer_process desk;
    start("", "!^1$!202!");
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "auto", 14));
    call("1", 1500, caller_gets_info_and_bye, "40", true);
    desk.stop();
    EXPECT_EQ(server.log_count_within("IVR Node: Received DTMF 1", 10, 1), 1) << server.lines_with("IVR Node");
    EXPECT_EQ(phone_count("202", "INVITE sip:202"), 1) << phone_logs();
    EXPECT_EQ(phone_count("202", "Call established"), 1) << phone_logs() << server.call_lines();
    const std::vector<int> heard_by_202 = baresip_tones_heard(phone_dir("202"), {440, 1000});
    EXPECT_GE(windows_of(heard_by_202, 0, 440), 6)
        << "202 hears itself through the caller " << tones_text(heard_by_202);
    EXPECT_EQ(windows_of(heard_by_202, 0, 1000), 0) << "no prompt after the answer " << tones_text(heard_by_202);
}

// The control list's web service and its answers, each case on a server
// of its own: the web service keeps the requests it gets and answers them
// in turn.
//  - The time-out "T" sends "IVRInput" with the output 1, answered with a
//    short prompt: the caller hears it after the node's own and stays, so
//    the prompt's end "E" sends the output 2, answered with status 500,
//    which ends the call.
//  - The key 1 sends the output 1; the "IVROutput" names the destination
//    203, whose phone rings (it does not answer; the caller hangs up).
//  - The time-out's pattern "-" sends an empty output, a start tag directly
//    followed by its end tag, and a caller's name with &"<> escaped in the
//    From; the status 500 ends the call.
//  - The key 1 sends the output 1 and the next entry "action:goto" sends
//    the call to 203 at once; the answer, naming 202, comes a second later
//    and is dropped: 203 rings, 202 never does.
TEST_F(ivrnode_call, the_web_service_gets_ivr_input_and_its_answers_steer_the_call) {
    struct web_case {
        const char* name;
        std::string answers;
        const char* after_service;  // the control list's entries after the web service
        const char* patterns;
        const char* timeout;
        const char* keys;
        std::string end;
        std::vector<std::string> requests_hold;
        std::vector<std::string> logged;  // each once
        const char* rings;                // the phone that rings ("" none)
        const char* stays_silent;         // the phone that never rings ("" none)
        const char* heard;                // the tones the caller hears first ("" not listened to)
        const char* caller_name;          // 40's first name
    };
    const std::string wav_answer = "200 " + envelope(std::string("<WavFile>") + short_prompt + "</WavFile>");
    const web_case cases[] = {
        {"wav_file",
         wav_answer + "\n500 \n",
         "",
         "!^T$!1! !^E$!2!",
         "2",
         "",
         caller_gets_bye,
         {"SOAPAction: IvrInput", "Content-Type: text/xml",
          // The From as the call object holds it: the caller's account names it.
          "<Output>1</Output><From>&quot;40&quot; &lt;sip:40@pbx.example&gt;</From>", "<Output>2</Output>"},
         {std::string("IVR Node: Received response code 200 with wav ") + short_prompt,
          "IVR Node: Received http code 500"},
         "",
         "",
         "1000 440",
         ""},
        {"empty_output",
         "500 \n",
         "",
         "!^T$!-!",
         "1",
         "",
         caller_gets_bye,
         {"<Output></Output><From>&quot;A&amp;B&lt;C&gt;&quot; &lt;sip:40@pbx.example&gt;</From>"},
         {"IVR Node: Received http code 500"},
         "",
         "",
         "",
         "A&B<C>"},
        {"destination",
         "200 " + envelope("<Destination>203</Destination>") + "\n",
         "",
         "!^1$!1!",
         "",
         "1",
         caller_hangs_up,
         {"<Output>1</Output>"},
         {"IVR Node: Received response code 200 with destination 203"},
         "203",
         "",
         "",
         ""},
        {"answer_after_goto",
         "+1 200 " + envelope("<Destination>202</Destination>") + "\n",
         " action:goto?dest=203",
         "!^1$!1!",
         "",
         "1",
         caller_hangs_up,
         {"<Output>1</Output>"},
         {"dropped, the call has left the node"},
         "203",
         "202",
         "",
         ""},
    };
    for (const web_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_web_service(c.answers));
        node_match_from.clear();
        node_caller_name = c.caller_name;
        node_control_list = "http://127.0.0.1:" + std::to_string(web_port) + "/ivr" + c.after_service;
        node_patterns = c.patterns;
        node_timeout = c.timeout;
        ASSERT_TRUE(server.start(std::string("server_") + c.name, real_call_server_port(7), add_node))
            << case_file_text(server.dir + "/server.log");
        peer_process desk_202, desk_203;
        if (*c.stays_silent) {
            ASSERT_NO_FATAL_FAILURE(start_phone(desk_202, 0, "202", "manual", 14));
        }
        if (*c.rings) {
            ASSERT_NO_FATAL_FAILURE(start_phone(desk_203, 1, "203", "manual", 14));
        }
        listens = *c.heard != 0;
        call(c.keys, 1500, c.end);
        const std::string web_out = web_service_output();
        const std::string requests = case_file_text("requests.txt");
        const std::string lines = server.lines_with("IVR Node");
        EXPECT_EQ(text_count(requests, "POST /ivr HTTP/1.1"), text_count(c.answers, "\n")) << requests << web_out;
        for (const std::string& text : c.requests_hold)
            EXPECT_NE(requests.find(text), std::string::npos) << text << requests;
        for (const std::string& text : c.logged) EXPECT_EQ(server.log_count_within(text, 10), 1) << text << lines;
        if (*c.rings) {
            EXPECT_EQ(phone_count(c.rings, "INVITE sip:" + std::string(c.rings)), 1) << phone_logs() << lines;
        }
        if (*c.stays_silent) {
            EXPECT_EQ(phone_count(c.stays_silent, "INVITE sip:" + std::string(c.stays_silent)), 0)
                << phone_logs() << lines;
        }
        if (listens) {
            EXPECT_EQ(heard().substr(0, std::string(c.heard).size()), c.heard) << heard() << lines;
        }
        desk_202.stop();
        desk_203.stop();
        server.stop();
    }
}

// "url": the node's Action URL block goes to the web server with the
// input; a 2xx answer that no response pattern matches ends the call.  Then
// "refer": the caller gets a REFER to 300 at the domain.
TEST_F(ivrnode_call, the_url_action_asks_the_web_server_and_reads_its_answer) {
    ASSERT_NO_FATAL_FAILURE(start_web_service("200 nothing to match\n"));
    const std::string block =
        "{\"url\":\"http://127.0.0.1:" + std::to_string(web_port) + "/act?in={input}&from={from}\",\"method\":\"GET\"}";
    node_action_url = block;
    start("action:url", "!^T$!7!", "1");
    call("", 0);
    const std::string requests = case_file_text("requests.txt") + web_service_output();
    EXPECT_NE(requests.find("GET /act?in=7&from=40 HTTP/1.1"), std::string::npos) << requests;
    EXPECT_EQ(server.log_count_within("IVR Node: Received http code 200", 10, 1), 1) << server.lines_with("IVR Node");
}

// The initial match on the caller's number: 4930555 goes to the node 100
// before 500 answers (500's prompt never plays), and 100 ends the call.
TEST_F(ivrnode_call, an_initial_match_sends_the_call_on_before_any_answer) {
    start("", "!^T$!-!", "1", "!^4930.*!100!");
    call("", 0, caller_gets_bye, "4930555");
    EXPECT_EQ(server.log_count_within("IVR Node: Go to 100 because of initial match", 10, 1), 1) << server.lines_with("IVR Node");
    EXPECT_EQ(server.log_count("Play recordings/ivr"), 0) << server.lines_with("Play");
}

TEST_F(ivrnode_call, refer_transfers_the_caller) {
    start("action:refer?dest=300", "!^T$!300!", "1");
    call("", 0, caller_gets_refer);
}

// Click to node: a domain administrator's dial test has the node 500 call
// 0301234 through the domain's dial plan.  The first trunk's sipp answers
// 503, and as that trunk fails over on 5xx the second trunk's sipp gets
// the call: it answers, hears the node's prompt (1000 Hz) and presses 9,
// whose pattern "!^9$!-!" makes the node hang up.
TEST_F(ivrnode_call, click_to_node_fails_over_to_the_next_trunk_and_the_called_party_works_the_node) {
    if (run_command("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
    // The first trunk's sipp: SIP and media at a block of its own.
    const int first = free_port_block(phone_ports_start(), 12, 40);
    ASSERT_NE(first, 0) << "no free block of local ports";
    const int http_port = claimed_loopback_port();
    ASSERT_NE(http_port, 0);
    node_trunk_ports[0] = first;
    node_trunk_ports[1] = sipp_ports;
    node_match_from.clear();
    node_control_list.clear();
    node_patterns = "!^9$!-!";
    node_timeout.clear();
    const std::string proof(md5_hex(str("admin-pw")).view());
    const bool started = server.start("server_click", real_call_server_port(7), add_node,
                                      "<ip_http_port>" + std::to_string(http_port) +
                                          "</ip_http_port><pw_user>admin</pw_user><pw_pass>" + proof + "</pw_pass>");
    node_trunk_ports[0] = node_trunk_ports[1] = 0;
    ASSERT_TRUE(started) << case_file_text(server.dir + "/server.log");

    std::ofstream("first_trunk.xml") << sipp_scenario(
        "first", "  <recv request=\"INVITE\"/>\n" +
                     sipp_answered_with(send_response({.status = "503 Service Unavailable", .to_tag = "first"})));
    write_rtp_pcap("click_keys.pcap", rtp_dtmf_events({9}));
    std::ofstream("second_trunk.xml") << offer_to_ear(sipp_answering_phone(
        "second",
        "  <pause milliseconds=\"2500\"/>\n  <nop><action><exec play_pcap_audio=\"click_keys.pcap\"/></action></nop>\n",
        sipp_bye_taken(), 500));
    std::ofstream("recorder.py") << pcmu_recorder_py;
    std::remove("heard.ul");
    peer_process recorder;
    ASSERT_TRUE(recorder.start({"python3", "recorder.py", std::to_string(ear_port(sipp_ports + 4)), "heard.ul", "60"},
                               "recorder.log"));
    for (int n = 0; n < 100 && !udp_port_bound(ear_port(sipp_ports + 4)); ++n) std::this_thread::sleep_for(50ms);
    auto uas = [&](const char* name, int port) {
        return popen(("sipp -sf " + std::string(name) + ".xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(port) +
                      " -mp " + std::to_string(port + 4) + " 127.0.0.1:" + std::to_string(server.port) +
                      " -nostdin -timeout 40s -recv_timeout 30000 -trace_err -error_file " + name +
                      "_errors.log -trace_msg -message_file " + name + "_messages.log >/dev/null 2>&1; echo $?")
                         .c_str(),
                     "r");
    };
    auto finished = [](FILE* p) {
        std::string r;
        char buf[64];
        while (p && fgets(buf, sizeof buf, p)) r += buf;
        if (p) pclose(p);
        return p ? std::atoi(r.c_str()) : -1;
    };
    FILE* first_trunk = uas("first_trunk", first);
    FILE* second_trunk = uas("second_trunk", sipp_ports);
    for (int port : {first, sipp_ports})
        for (int n = 0; n < 100 && !udp_port_bound(port); ++n) std::this_thread::sleep_for(50ms);

    // The dial test answers GET only; a POST starts nothing.
    auto dial = [&](const char* method) {
        return run_command("timeout 30 curl -s -u admin:admin-pw -X " + std::string(method) +
                           " -w ' %{http_code}' 'http://127.0.0.1:" + std::to_string(http_port) +
                           "/rest/ivrnode/500@pbx.example/dial/0301234'");
    };
    EXPECT_EQ(dial("POST"), " 404");
    EXPECT_EQ(dial("GET"), "true 200");
    const int first_status = finished(first_trunk);
    const int second_status = finished(second_trunk);
    const std::string peers = "\nfirst: " + case_file_text("first_trunk_errors.log") +
                              case_file_text("first_trunk_messages.log").substr(0, 4000) +
                              "\nsecond: " + case_file_text("second_trunk_errors.log") +
                              case_file_text("second_trunk_messages.log").substr(0, 6000);
    EXPECT_EQ(first_status, 0) << "the first trunk refused with 503" << peers << server.call_lines();
    EXPECT_EQ(second_status, 0) << "the second trunk answered and got the node's BYE" << peers
                                << server.lines_with("IVR") << server.call_lines();
    recorder.stop();
    EXPECT_EQ(server.log_count_within("IVR node: Click to node 0301234", 10), 1) << server.lines_with("IVR");
    EXPECT_EQ(server.log_count_within("IVR Node: Received DTMF 9", 10), 1) << server.lines_with("IVR");
    const std::string heard_by_second = heard();
    EXPECT_EQ(heard_by_second.substr(0, 4), "1000") << heard_by_second;
}

}  // namespace
