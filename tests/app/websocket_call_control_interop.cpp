// The call commands of a logged-in WebSocket client (Python websockets,
// after a curl login over REST) against the server program, with sipp as
// the phones of extensions 40 and 41:
//  - "make-call" of 40's client to 41 rings 40's phone first, then 41;
//  - "hold-call" twice on that call sends 40's phone a NOTIFY "Event: hold"
//    and, once the phone has held, one with "Event: talk";
//  - "clear-call" on 40's ringing call to 41 by 42's client changes nothing
//    (logged), by 40's client ends it with 486, by the system administrator
//    with 600 "Administrative"; 41's phone gets the CANCEL, and the call's
//    record names both extensions either way;
//  - a browser client's "sdp-packet" sent twice for one Call-ID calls 41
//    once, and one whose "to" holds a line break calls nobody;
//  - 41's registered browser client takes 40's call: the INVITE reaches it
//    with an SDP for the browser, its "sip-ringing" and "sdp-200ok" ring
//    and answer 40's sipp, and 40's BYE reaches it;
//  - 40's browser client calls 41 with audio and video: the answer's host
//    candidate names the call port's address and RTP port, and its
//    "wrtc-hold" sendonly reaches 41 as a re-INVITE whose every direction
//    line is sendonly;
//  - the answer's host candidate names an address the call port's socket is
//    bound to (ss), with port_bind4 set and after it was cleared over REST;
//  - an anonymous visitor of the click-to-call page calls the browser-call
//    trunk with its line token: the call comes in by that trunk and rings
//    41, the trunk's destination;
//  - a provider's call through a gateway trunk rings 40, linked to a
//    rest-data CRM (crm_peers.py): 40's client gets "crmcall" (42's none),
//    the CRM sees the Calls record made, the contact query and the link
//    while it rings, and after the talk a login and the record updated with
//    its id; linked to a partner-style CRM over HTTPS, 40's client gets
//    "crmcall" and then the contact as "crmcontact"; 40's "add-to-crm" for
//    the call during its talk brings that CRM a second login, the contact
//    query for the client's number and a Task;
//  - 40 of "crm.test" stores its partner-style CRM over REST and its
//    baresip phone calls +1 212 555 0100 out over a trunk to a sipp
//    provider: while it rings the CRM sees the login, the phone fields, the
//    contact query and the Task, 40's client gets "crmcall" and then
//    "crmcontact", 41's neither; the end brings a login only.
// Every peer runs on loopback ports claimed for the case and under a
// bounded wait; the cases skip without curl, sipp or python3-websockets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "../crypto/tls_test_util.h"
#include "../run_command.h"
#include "../web/sipp_messages.h"
#include "core/json.h"
#include "crypto/digest.h"
#include "extension_caller.h"
#include "phone_set.h"

namespace {

using namespace std::chrono_literals;

// 40, 41 and 42 log in to the REST API with the app passwords "app40",
// "app41" and "app42"; 42 has no phone.
void call_control_rows(int32_t domain, int32_t a40, int32_t a41) {
    add_desk_extensions(domain, {"42"});
    set_extension_column(a40, "app_pass", "app40");
    set_extension_column(a41, "app_pass", "app41");
    set_extension_column(find_account(domain, str("42")), "app_pass", "app42");
}

// The browser-call trunk of the click-to-call page: it sends its calls to
// 41.  Its line token is the start of the MD5 of its uuid.
constexpr const char* web_trunk_uuid = "6f1c2a9e-3b7d-4c58-9e21-0d4a7b5c8e13";
int32_t web_call_domain = 0;
int32_t web_call_trunk = 0;
void web_call_rows(int32_t domain, int32_t a40, int32_t a41) {
    call_control_rows(domain, a40, a41);
    web_call_domain = domain;
    web_call_trunk =
        add_trunk_row(domain, {{"name", "web"}, {"type", "wrtc"}, {"uuid", web_trunk_uuid}, {"wrtc_dest_number", "41"}});
}

// Runs when the scenario gets here: writes the text (sipp's keywords
// filled in) to the file, which appears whole, when `condition` (a shell
// test) holds.  sipp takes no character entities in the command.
std::string sipp_note(const std::string& text, const std::string& path, const std::string& condition = "true") {
    return "  <nop><action><exec command=\"if " + condition + "; then echo -n '" + text + "' > " + path + ".part; mv " +
           path + ".part " + path + "; fi\"/></action></nop>\n";
}

// The NOTIFY whose Event header names `event`, taken with 200.
std::string notify_taken(const std::string& event) {
    return "  <recv request=\"NOTIFY\"><action>\n    <ereg regexp=\"Event: *" + event +
           "\" search_in=\"msg\" check_it=\"true\" assign_to=\"" + event +
           "\"/>\n  </action></recv>\n  <Reference variables=\"" + event + "\"/>\n" + sipp_ok();
}

// 40's CRM: the stand-in at this address; the provider's calls come in
// by a gateway trunk from this port and ring 40.
std::string crm_address;
std::string crm_type;
std::string crm_root;  // the test authority's certificate (PEM)
int ws_provider_port = 0;

// The partner-style stand-in's certificate is one of the test's authority.
void trust_crm_root() {
    if (crm_root.empty()) return;
    db_table& certificates = memory_table(table_id::certificates);
    const int32_t row = certificates.new_row(false);
    certificates.set(row, str("type"), str("server"), db_write::notify);
    certificates.set(row, str("subject"), str("Test Root"), db_write::notify);
    certificates.set(row, str("public"), str(crm_root.c_str()), db_write::notify);
}

void crm_rows(int32_t domain, int32_t a40, int32_t a41) {
    call_control_rows(domain, a40, a41);
    set_extension_column(a40, "crm_username", "ann");
    set_extension_column(a40, "crm_password", "crm-secret");
    set_extension_column(a40, "crm_address", crm_address);
    set_extension_column(a40, "crm_type", crm_type);
    add_gateway_trunk(domain, "carrier", ws_provider_port, "40");
    trust_crm_root();
}

// Domain "crm.test": 40 (a baresip phone) and 41 log in to the REST API with
// "app40" and "app41"; every number goes out over the trunk "carrier" to
// the provider's sipp at ws_provider_port.
void crm_domain_rows(int32_t, int32_t, int32_t) {
    create_domain({str("crm.test")});
    const int32_t domain = find_domain_exact(str("crm.test"));
    for (const char* name : {"40", "41"}) {
        const std::string secret = std::string("secret") + name;
        const int32_t account = real_call_extension(domain, name, secret.c_str());
        set_extension_column(account, "app_pass", std::string("app") + name);
        set_extension_column(account, "mb_enable", "false");
    }
    const std::string provider = "127.0.0.1:" + std::to_string(ws_provider_port);
    add_plan_over_trunk(
        domain,
        add_trunk_row(domain,
                      {{"name", "carrier"}, {"type", "gateway"}, {"outbound_proxy", provider}, {"aadr", provider}}));
    trust_crm_root();
}

class websocket_call_control : public phone_set {
protected:
    void SetUp() override {
        if (run_command("command -v curl").empty() || run_command("command -v sipp").empty())
            GTEST_SKIP() << "curl or sipp is not installed";
        if (system((std::string(debian_python3) + " -c 'import websockets' >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "Python websockets (python3-websockets) is not installed";
        web_port = claimed_loopback_port();
        ASSERT_NE(web_port, 0) << "no free local port for the web server";
    }
    void start_server(const std::string& name, int lane,
                      void (*rows)(int32_t domain, int32_t a40, int32_t a41) = call_control_rows,
                      const std::string& settings = "") {
        const std::string proof(md5_hex(str("admin-pw")).view());
        ASSERT_TRUE(server.start(name, real_call_server_port(lane), rows,
                                 "<ip_http_port>" + std::to_string(web_port) +
                                     "</ip_http_port><pw_user>admin</pw_user><pw_pass>" + proof +
                                     "</pw_pass><log_event_webserver>6</log_event_webserver>" + settings))
            << case_file_text(server.dir + "/server.log");
    }
    // The session id of a REST login with the password.
    std::string login(const std::string& name, const std::string& password) const {
        const std::string proof(md5_hex(str(password.data(), static_cast<int>(password.size()))).view());
        std::string id =
            run_command("timeout 30 curl -s -X POST -d '{\"name\":\"auth\",\"value\":\"" + name + " " + proof +
                        "\"}' http://127.0.0.1:" + std::to_string(web_port) + "/rest/system/session");
        return id.size() > 2 ? id.substr(1, id.size() - 2) : std::string();
    }
    // The answer of a JSON POST to the path with the session's cookie.
    std::string post(const std::string& session, const std::string& path, const std::string& json) const {
        return run_command("timeout 30 curl -s -X POST -b session=" + session +
                           " -H 'Content-Type: application/json' --data-binary '" + json +
                           "' http://127.0.0.1:" + std::to_string(web_port) + path);
    }
    // The commands sent by a client of the session; "sent N" once the
    // server has handled them.
    std::string send(const std::string& session, const std::vector<std::string>& commands) const {
        std::string command = "timeout 60 " + std::string(debian_python3) +
                              " " CALVORN_SOURCE_DIR "/tests/rest/websocket_client.py" + " " +
                              std::to_string(web_port) + " send " + session;
        for (const std::string& c : commands) command += " '" + c + "'";
        return run_command(command + " 2>&1");
    }
    // A browser client (websocket_client.py in the mode, with its
    // arguments) running until it is done; its lines go to NAME.out.
    void start_browser(peer_process& browser, const std::string& name, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"timeout",
                                         "60",
                                         debian_python3,
                                         CALVORN_SOURCE_DIR "/tests/rest/websocket_client.py",
                                         std::to_string(web_port)};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(browser.start(argv, server.dir + "/" + name + ".out"));
    }
    // The lines of the browser client once it has ended (30 s at most).
    std::string browser_lines(peer_process& browser, const std::string& name) const {
        ended(browser);
        return case_file_text(server.dir + "/" + name + ".out");
    }
    // sipp running the scenario AT.xml for `calls` calls on `port` (media
    // from port + 2) with the server as its peer; its errors and messages in
    // AT_errors.log and AT_messages.log.
    void start_sipp_peer(peer_process& peer, const std::string& at, int port, int calls = 1) {
        ASSERT_TRUE(peer.start({"sipp",
                                 "-sf",
                                 at + ".xml",
                                 "-m",
                                 std::to_string(calls),
                                 "-t",
                                 "u1",
                                 "-i",
                                 "127.0.0.1",
                                 "-p",
                                 std::to_string(port),
                                 "-mp",
                                 std::to_string(port + 2),
                                 "-aa",
                                 "-nostdin",
                                 "-timeout",
                                 "60s",
                                 "-trace_err",
                                 "-error_file",
                                 at + "_errors.log",
                                 "-trace_msg",
                                 "-message_file",
                                 at + "_messages.log",
                                 "127.0.0.1:" + std::to_string(server.port)},
                                at + ".out"));
    }
    // A phone of the extension (sipp running the scenario on its own
    // ports for `calls` calls), registered before this returns.
    void start_phone_sipp(peer_process& phone, const std::string& user, const std::string& scenario, int calls = 1) {
        const int port = free_port_block(phone_ports_start(), 6, 6);
        ASSERT_NE(port, 0) << "no free local ports for " << user;
        const std::string at = server.dir + "/phone" + user;
        std::ofstream(at + ".xml") << scenario;
        std::ofstream(at + "_register.xml") << ext_scenario(sipp_register(user, port));
        ASSERT_NO_FATAL_FAILURE(start_sipp_peer(phone, at, port, calls));
        for (int n = 0; n < 100 && !udp_port_bound(port); ++n) std::this_thread::sleep_for(50ms);
        const std::string registered = run_command(
            "sipp" + sipp_media_option() + " -sf " + at + "_register.xml -m 1 -t u1 -au " + user + " -ap secret" +
            user + " -i 127.0.0.1 -p " + std::to_string(port + 1) + " 127.0.0.1:" + std::to_string(server.port) +
            " -nostdin -timeout 20s -recv_timeout 10000 >/dev/null 2>&1; echo $?");
        ASSERT_EQ(std::atoi(registered.c_str()), 0) << user << " registered";
    }
    // Waits (30 s at most) until the file exists; its text.
    std::string await_file(const std::string& name) const {
        const std::string path = server.dir + "/" + name;
        for (int n = 0; n < 300 && access(path.c_str(), F_OK) != 0; ++n) std::this_thread::sleep_for(100ms);
        return case_file_text(path);
    }
    // When the phone's sipp took its first INVITE, as its message log
    // stamps it ("2026-12-16 08:42:00.396511"); empty without one.
    std::string first_invite_time(const std::string& phone) const {
        const std::string log = case_file_text(server.dir + "/phone" + phone + "_messages.log");
        const size_t invite = log.find("\nINVITE sip:");
        const std::string stamp = "----------------------------------------------- ";
        const size_t at = invite == std::string::npos ? invite : log.rfind(stamp, invite);
        return at == std::string::npos ? std::string() : log.substr(at + stamp.size(), 26);
    }
    // Waits (30 s at most) until the phone's sipp has ended.
    static bool ended(peer_process& phone) {
        for (int n = 0; n < 300 && phone.running(); ++n) std::this_thread::sleep_for(100ms);
        return !phone.running();
    }
    std::string logs(const std::string& phone) const {
        return "\n" + phone + ": " + case_file_text(server.dir + "/phone" + phone + "_errors.log").substr(0, 3000) +
               case_file_text(server.dir + "/phone" + phone + "_messages.log").substr(0, 8000) +
               "\nserver: " + server.call_lines();
    }

    // The CRM stand-in (crm_peers.py with `peer_args`) of the case `name`,
    // its port in crm_port; the directory of its records.
    std::string start_crm(const std::string& name, const std::vector<std::string>& peer_args) {
        const std::string dir = std::filesystem::absolute(name + "_peer").string();
        std::filesystem::create_directories(dir);
        std::vector<std::string> argv = {debian_python3, CALVORN_SOURCE_DIR "/tests/interfaces/crm_peers.py",
                                         peer_args.front(), dir + "/port", dir};
        argv.insert(argv.end(), peer_args.begin() + 1, peer_args.end());
        EXPECT_TRUE(crm.start(argv, dir + "/peer.out"));
        crm_port = wait_for_file(dir + "/port", crm);
        EXPECT_FALSE(crm_port.empty()) << case_file_text(dir + "/peer.out");
        return dir;
    }
    // The partner-style stand-in over HTTPS with a certificate of the test
    // authority, for the user "ann" with the password "crm-secret".
    std::string start_partner_crm(const std::string& name) {
        install_test_certificates();
        crm_root = case_file_text(std::filesystem::absolute("root.pem").string());
        EXPECT_FALSE(crm_root.empty());
        return start_crm(name, {"partner", std::filesystem::absolute("chain.pem").string(),
                                std::filesystem::absolute("leaf.key").string(), "ann", "crm-secret"});
    }
    // The CRM stand-in started with its records in `dir` at `scheme_host` +
    // port + `path` as 40's CRM of `type`; then a provider's call from
    // +12125550100 (Call-ID "crm-call-1@provider.example") through the
    // gateway trunk to 40, answered after 1.5 s and ended by the provider
    // after 2 s of talk, while the clients of 40 and 42 listen.  With
    // `talk_command`, a client of 40 sends it once the call is answered and
    // the talk lasts 4 s.  The records' directory.
    std::string crm_call(const std::string& name, int lane, const std::string& dir, const std::string& scheme_host,
                         const std::string& path, const std::string& type, const std::string& talk_command = "") {
        crm_address = scheme_host + crm_port + path;
        crm_type = type;
        ws_provider_port = free_port_block(phone_ports_start() + 48, 2, 2);
        EXPECT_NE(ws_provider_port, 0);
        start_server(name, lane, crm_rows, "<log_event_webclient>9</log_event_webclient>");
        const std::string phone_40 = sipp_scenario(
            "phone 40", "  <recv request=\"INVITE\"/>\n" + send_response({.status = "180 Ringing", .to_tag = "ph"}) +
                            "  <pause milliseconds=\"1500\"/>\n" +
                            send_response({.status = "200 OK",
                                           .to_tag = "ph",
                                           .headers = sipp_contact("40"),
                                           .sdp = sipp_sdp("- 2 2", sipp_pcmu_audio)}) +
                            sipp_ack_noting_ids + sipp_bye_taken());
        peer_process phone40, provider;
        start_phone_sipp(phone40, "40", phone_40);
        const std::string session40 = login("40@pbx.example", "app40");
        const std::string session42 = login("42@pbx.example", "app42");
        EXPECT_EQ(session40.size(), 20u) << session40;
        EXPECT_EQ(session42.size(), 20u) << session42;
        start_browser(client42, "client42", {"listen", session42, "10"});
        start_browser(client40, "client40", {"listen", session40, "10"});
        EXPECT_TRUE(file_holds(server.dir + "/client40.out", "listening", 30));
        EXPECT_TRUE(file_holds(server.dir + "/client42.out", "listening", 30));
        const std::string at = server.dir + "/provider";
        std::string talk = "  <pause milliseconds=\"2000\"/>\n";
        if (!talk_command.empty()) {
            std::ofstream(at + "_talk.sh") << "timeout 20 " << debian_python3
                                           << " " CALVORN_SOURCE_DIR "/tests/rest/websocket_client.py "
                                           << web_port << " send " << session40 << " '" << talk_command << "' > "
                                           << server.dir << "/talk_command.out 2>&1\n";
            talk = "  <nop><action><exec command=\"sh " + at + "_talk.sh\"/></action></nop>\n"
                   "  <pause milliseconds=\"4000\"/>\n";
        }
        std::ofstream(at + ".xml") << ext_scenario(
            provider_call_scenario("40", "40", "+12125550100", sipp_pcmu_audio, talk));
        EXPECT_TRUE(provider.start({"sipp",
                                    "-sf",
                                    at + ".xml",
                                    "-m",
                                    "1",
                                    "-t",
                                    "u1",
                                    "-i",
                                    "127.0.0.1",
                                    "-p",
                                    std::to_string(ws_provider_port),
                                    "-mp",
                                    std::to_string(sipp_media_block()),
                                    "-cid_str",
                                    "crm-call-%u@provider.example",
                                    "-nostdin",
                                    "-timeout",
                                    "40s",
                                    "-trace_err",
                                    "-error_file",
                                    at + "_errors.log",
                                    "-trace_msg",
                                    "-message_file",
                                    at + "_messages.log",
                                    "127.0.0.1:" + std::to_string(server.port)},
                                   at + ".out"));
        EXPECT_TRUE(ended(phone40)) << logs("40") << "\nprovider: " << case_file_text(at + "_errors.log")
                                    << case_file_text(at + "_messages.log").substr(0, 8000);
        EXPECT_TRUE(ended(provider)) << case_file_text(at + "_errors.log");
        return dir;
    }
    // The first `n` requests the stand-in recorded, once the n-th is there
    // (30 s at most) and holds `text`.
    std::vector<json_value> crm_requests(const std::string& dir, int n, const std::string& text) const {
        std::vector<json_value> out;
        if (!file_holds(dir + "/" + std::to_string(n) + ".json", text, 30)) return out;
        for (int i = 1; i <= n; ++i) {
            const std::string record = case_file_text(dir + "/" + std::to_string(i) + ".json");
            out.emplace_back(str(record.data(), static_cast<int>(record.size())));
        }
        return out;
    }

    peer_process crm, client40, client42;
    std::string crm_port;
    int web_port = 0;
};

}  // namespace

TEST_F(websocket_call_control, make_call_rings_the_own_phone_then_the_destination_and_hold_call_toggles) {
    ASSERT_NO_FATAL_FAILURE(start_server("websocket_make_call", 1));
    const std::string dir = server.dir + "/";
    // 40 answers the call of its own click, holds when asked, is asked to
    // talk again, and hangs up.
    const std::string phone_40 = sipp_scenario(
        "phone 40", "  <recv request=\"INVITE\"/>\n" + sipp_note("[call_id]", dir + "rang40") +
                        send_response({.status = "180 Ringing", .to_tag = "ph"}) +
                        send_response({.status = "200 OK",
                                       .to_tag = "ph",
                                       .headers = sipp_contact("40"),
                                       .sdp = sipp_sdp("- 2 2", sipp_pcmu_audio)}) +
                        sipp_ack_noting_ids + notify_taken("hold") +
                        send_request({.method = "INVITE",
                                      .cseq = 1,
                                      .ids = sipp_called_ids,
                                      .headers = sipp_contact("40"),
                                      .body = sipp_sdp("- 2 3", std::string(sipp_pcmu_audio) + "a=sendonly\n"),
                                      .send_attributes = " retrans=\"500\""}) +
                        "  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"200\"/>\n" +
                        send_request({.method = "ACK", .cseq = 1, .ids = sipp_called_ids}) +
                        sipp_note("held", dir + "held40") + notify_taken("talk") + sipp_note("talk", dir + "talk40") +
                        send_request({.method = "BYE", .cseq = 2, .ids = sipp_called_ids}) +
                        "  <recv response=\"200\"/>\n");
    // 41 answers and takes the BYE.
    const std::string phone_41 = sipp_scenario(
        "phone 41", "  <recv request=\"INVITE\"/>\n" + send_response({.status = "180 Ringing", .to_tag = "ph"}) +
                        send_response({.status = "200 OK",
                                       .to_tag = "ph",
                                       .headers = sipp_contact("41"),
                                       .sdp = sipp_sdp("- 3 3", sipp_pcmu_audio)}) +
                        sipp_ack_noting_ids + sipp_bye_taken());
    peer_process phone40, phone41;
    ASSERT_NO_FATAL_FAILURE(start_phone_sipp(phone40, "40", phone_40));
    ASSERT_NO_FATAL_FAILURE(start_phone_sipp(phone41, "41", phone_41));
    const std::string session = login("40@pbx.example", "app40");
    ASSERT_EQ(session.size(), 20u) << session;

    EXPECT_EQ(send(session, {R"({"action":"make-call","to":"41"})"}), "sent 1\n");
    const std::string call_id = await_file("rang40");
    ASSERT_FALSE(call_id.empty()) << logs("40");
    ASSERT_TRUE(file_holds(dir + "phone41_messages.log", "\nINVITE sip:", 30)) << logs("41");
    const std::string rang_41 = first_invite_time("41");
    ASSERT_FALSE(rang_41.empty()) << logs("41");
    EXPECT_LT(first_invite_time("40"), rang_41) << logs("40") << logs("41");

    EXPECT_EQ(send(session, {R"({"action":"hold-call","id":")" + call_id + "\"}"}), "sent 1\n");
    ASSERT_EQ(await_file("held40"), "held") << logs("40");
    EXPECT_EQ(send(session, {R"({"action":"hold-call","id":")" + call_id + "\"}"}), "sent 1\n");
    EXPECT_EQ(await_file("talk40"), "talk") << logs("40");
    EXPECT_TRUE(ended(phone40)) << logs("40");
    EXPECT_TRUE(ended(phone41)) << logs("41");
    for (const char* phone : {"40", "41"})
        EXPECT_EQ(case_file_text(dir + "phone" + phone + "_errors.log").find("Aborting"), std::string::npos)
            << logs(phone);
}

TEST_F(websocket_call_control, clear_call_by_owner_or_administrator_but_not_by_another_user) {
    struct clear_case {
        const char* by;            // who ends the call
        const char* final_answer;  // what 40's ringing call gets
    };
    const clear_case cases[] = {{"owner", "486"}, {"administrator", "600"}};
    int lane = 2;
    for (const clear_case& k : cases) {
        SCOPED_TRACE(k.by);
        ASSERT_NO_FATAL_FAILURE(start_server(std::string("websocket_clear_call_") + k.by, lane++));
        const std::string dir = server.dir + "/";
        // 41 rings until the call is cancelled.
        const std::string phone_41 =
            sipp_scenario("phone 41", "  <recv request=\"INVITE\"/>\n" + sipp_note("rang", dir + "rang41") +
                                          send_response({.status = "180 Ringing", .to_tag = "uas"}) +
                                          "  <recv request=\"CANCEL\"/>\n" + sipp_ok() + sipp_request_terminated() +
                                          "  <recv request=\"ACK\"/>\n");
        peer_process phone41;
        ASSERT_NO_FATAL_FAILURE(start_phone_sipp(phone41, "41", phone_41));
        // 40 notes its Call-ID and calls 41.
        FILE* caller = start_sipp("caller40", "40", "41@pbx.example",
                                  ext_scenario(sipp_note("[call_id]", dir + "calling40") + ext_invite +
                                               "  <recv response=\"100\" optional=\"true\"/>\n"
                                               "  <recv response=\"180\" optional=\"true\"/>\n"
                                               "  <recv response=\"183\" optional=\"true\"/>\n"
                                               "  <recv response=\"" +
                                               k.final_answer + "\"/>\n" + ext_ack(false)));
        ASSERT_NE(caller, nullptr);
        const std::string call_id = await_file("calling40");
        ASSERT_FALSE(call_id.empty()) << sipp_log("caller40") << server.call_lines();
        ASSERT_EQ(await_file("rang41"), "rang") << logs("41");
        const std::string clear = R"({"action":"clear-call","id":")" + call_id + "\"}";

        const std::string other = login("42@pbx.example", "app42");
        EXPECT_EQ(send(other, {clear}), "sent 1\n");
        EXPECT_EQ(server.log_count_within("No permission to clear call from user", 30), 1) << server.call_lines();
        EXPECT_TRUE(phone41.running()) << "the call still rings" << logs("41");

        const std::string session =
            std::string(k.by) == "owner" ? login("40@pbx.example", "app40") : login("admin", "admin-pw");
        ASSERT_EQ(session.size(), 20u) << session;
        EXPECT_EQ(send(session, {clear}), "sent 1\n");
        EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("caller40") << server.call_lines();
        EXPECT_TRUE(ended(phone41)) << logs("41");
        EXPECT_EQ(case_file_text(dir + "phone41_errors.log").find("Aborting"), std::string::npos) << logs("41");
        EXPECT_EQ(server.log_count_within("Request to delete call from", 10, 1), 1) << server.call_lines();
        // The call's record names its parties however it ended: the
        // records of 40's and 41's legs are written before it, also when
        // the administrator's end removes the call at once.
        const std::string records = await_domain_records(web_port, "admin:admin-pw");
        const json_value listed(str(records.c_str()));
        ASSERT_EQ(listed.items().size(), 1u) << records << server.call_lines();
        EXPECT_EQ(listed.items()[0].get_array(str("extensions")).items().size(), 2u) << records;
        phone41.stop();
        server.stop();
    }
}

// A browser client's "sdp-packet" calls 41 once however often it is sent
// for the same Call-ID, and a "to" with a line break calls nobody.
TEST_F(websocket_call_control, browser_sdp_packet_calls_once_and_a_to_with_a_line_break_calls_nobody) {
    ASSERT_NO_FATAL_FAILURE(start_server("websocket_sdp_packet", 4));
    const std::string dir = server.dir + "/";
    const std::string phone_41 =
        sipp_scenario("phone 41", "  <recv request=\"INVITE\"/>\n" + sipp_note("rang", dir + "rang41") +
                                      send_response({.status = "486 Busy Here", .to_tag = "uas"}) +
                                      "  <recv request=\"ACK\"/>\n");
    peer_process phone41;
    ASSERT_NO_FATAL_FAILURE(start_phone_sipp(phone41, "41", phone_41));
    const std::string session = login("40@pbx.example", "app40");
    ASSERT_EQ(session.size(), 20u) << session;
    const std::string sdp = R"("sdp":{"sdp":"v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n)"
                            R"(m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n"})";
    const std::string call = R"({"action":"sdp-packet","callid":"wrtc-interop-1","to":"41",)" + sdp + "}";
    const std::string broken = R"({"action":"sdp-packet","callid":"wrtc-interop-2","to":"41\r\nX: y",)" + sdp + "}";
    EXPECT_EQ(send(session, {call, call, broken}), "sent 3\n");
    EXPECT_EQ(await_file("rang41"), "rang") << logs("41");
    EXPECT_TRUE(ended(phone41)) << logs("41");
    const std::string messages = case_file_text(dir + "phone41_messages.log");
    size_t invites = 0;
    for (size_t at = messages.find("\nINVITE sip:"); at != std::string::npos; at = messages.find("\nINVITE sip:", at + 1))
        ++invites;
    EXPECT_EQ(invites, 1u) << logs("41");
}

// 41's browser client registers and takes 40's call: the new-call message
// brings an SDP with the ICE credentials, fingerprint and setup role of
// the browser side; its "sip-ringing" and "sdp-200ok" answer 40's sipp
// (which hears the server's ringback before), which then
// hangs up, and the BYE reaches the client.
TEST_F(websocket_call_control, registered_browser_client_rings_answers_and_takes_the_bye) {
    ASSERT_NO_FATAL_FAILURE(start_server("websocket_browser_answers", 5));
    const std::string session = login("41@pbx.example", "app41");
    ASSERT_EQ(session.size(), 20u) << session;
    peer_process browser;
    ASSERT_NO_FATAL_FAILURE(start_browser(browser, "browser41", {"answer", session}));
    ASSERT_TRUE(file_holds(server.dir + "/browser41.out", "registered", 30))
        << case_file_text(server.dir + "/browser41.out") << server.call_lines();
    FILE* caller = start_sipp("caller40", "40", "41@pbx.example",
                              ext_scenario(ext_invite +
                                           "  <recv response=\"180\" optional=\"true\"/>\n"
                                           "  <recv response=\"183\" optional=\"true\"/>\n"
                                           "  <recv response=\"200\" rrs=\"true\"/>\n" +
                                           ext_ack(true) + "  <pause milliseconds=\"500\"/>\n" + ext_caller_bye("3")));
    ASSERT_NE(caller, nullptr);
    EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("caller40") << browser_lines(browser, "browser41")
                                        << server.call_lines();
    EXPECT_EQ(browser_lines(browser, "browser41"), "registered\ninvite 40 fingerprint ice setup\nbye True\n")
        << server.call_lines();
}

// The second INVITE in a sipp message log, from its start line to the
// next message; empty without one.
std::string second_invite(const std::string& log) {
    const size_t first = log.find("\nINVITE sip:");
    const size_t second = first == std::string::npos ? first : log.find("\nINVITE sip:", first + 1);
    if (second == std::string::npos) return std::string();
    return log.substr(second, log.find("-----", second) - second);
}

// The direction lines of an SDP text, one a line.
std::string direction_lines(const std::string& sdp) {
    std::string out;
    for (const char* d : {"a=sendrecv", "a=sendonly", "a=recvonly", "a=inactive"})
        for (size_t at = sdp.find(d); at != std::string::npos; at = sdp.find(d, at + 1)) out += std::string(d) + "\n";
    return out;
}

// 40's browser client calls 41 with audio and video.  The answer's host
// candidate names the server's address and the call port's RTP port (no
// placeholder of the packet is left in it).  Held with "wrtc-hold"
// sendonly, the call's video takes the SDP over to 41 unchanged: 41's
// re-INVITE carries sendonly in both media, and no other direction.
TEST_F(websocket_call_control, browser_call_candidate_names_the_media_port_and_its_hold_reaches_the_far_end) {
    ASSERT_NO_FATAL_FAILURE(start_server("websocket_browser_hold", 6));
    const std::string dir = server.dir + "/";
    const std::string phone_41 = sipp_scenario(
        "phone 41", "  <recv request=\"INVITE\"/>\n" + send_response({.status = "180 Ringing", .to_tag = "ph"}) +
                        send_response({.status = "200 OK",
                                       .to_tag = "ph",
                                       .headers = sipp_contact("41"),
                                       .sdp = sipp_sdp("- 3 3", sipp_pcmu_audio)}) +
                        sipp_ack_noting_ids + "  <recv request=\"INVITE\"/>\n" +
                        send_response({.status = "200 OK",
                                       .to_tag = "ph",
                                       .headers = sipp_contact("41"),
                                       .sdp = sipp_sdp("- 3 4", std::string(sipp_pcmu_audio) +
                                                                    "a=recvonly\nm=video 0 RTP/AVP 96\n")}) +
                        "  <recv request=\"ACK\"/>\n" + sipp_bye_taken());
    peer_process phone41;
    ASSERT_NO_FATAL_FAILURE(start_phone_sipp(phone41, "41", phone_41));
    const std::string session = login("40@pbx.example", "app40");
    ASSERT_EQ(session.size(), 20u) << session;
    peer_process browser;
    ASSERT_NO_FATAL_FAILURE(start_browser(browser, "browser40", {"hold", session, "41"}));
    EXPECT_TRUE(ended(phone41)) << logs("41");
    const std::string lines = browser_lines(browser, "browser40");
    const std::string host_candidate = "candidate candidate:0 1 UDP 2128609535 127.0.0.1 ";
    const size_t candidate = lines.find(host_candidate);
    ASSERT_NE(candidate, std::string::npos) << lines << server.call_lines();
    const int media_port = std::atoi(lines.c_str() + candidate + host_candidate.size());
    EXPECT_GT(media_port, 0) << lines;
    EXPECT_EQ(lines.find("{x-pre"), std::string::npos) << lines;
    EXPECT_NE(lines.find("answer 200\ncandidate none\nhung up\n"), std::string::npos) << lines << logs("41");
    const std::string reinvite = second_invite(case_file_text(dir + "phone41_messages.log"));
    ASSERT_FALSE(reinvite.empty()) << logs("41");
    EXPECT_EQ(direction_lines(reinvite), "a=sendonly\na=sendonly\n") << reinvite;
    EXPECT_EQ(case_file_text(dir + "phone41_errors.log").find("Aborting"), std::string::npos) << logs("41");
}

// The local address of the IPv4 UDP socket bound to the port, as the
// kernel lists it ("0.0.0.0" for the any address); empty when none is.
std::string ipv4_socket_address(int port) {
    const std::string lines = run_command("ss -Hlun 'sport = :" + std::to_string(port) + "'");
    const std::string suffix = ":" + std::to_string(port);
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        std::vector<std::string> fields;
        for (size_t f = at; f < end;) {
            const size_t blank = std::min(lines.find(' ', f), end);
            if (blank > f) fields.push_back(lines.substr(f, blank - f));
            f = blank + 1;
        }
        at = end + 1;
        if (fields.size() < 4) continue;
        const std::string& local = fields[3];
        if (local.size() > suffix.size() && local.compare(local.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            local.find_first_of("[*") == std::string::npos)
            return local.substr(0, local.size() - suffix.size());
    }
    return std::string();
}

// A browser call's host candidate names an address its media port's
// socket is bound to, also after the bind setting changed: with port_bind4
// 127.0.0.3 the socket is bound there and the candidate names it; with the
// setting cleared over REST while the server runs, the next call's socket
// is bound to the any address and its candidate names the address the
// browser reached, where that socket receives.
TEST_F(websocket_call_control, browser_candidates_name_the_address_the_media_socket_is_bound_to) {
    ASSERT_NO_FATAL_FAILURE(start_server("websocket_media_bind", 6, call_control_rows,
                                         "<port_bind4>127.0.0.3</port_bind4>"));
    peer_process phone41;
    ASSERT_NO_FATAL_FAILURE(start_phone_sipp(phone41, "41", sipp_answering_phone("41", "", sipp_bye_taken()), 2));
    const std::string session = login("40@pbx.example", "app40");
    ASSERT_EQ(session.size(), 20u) << session;
    const std::string admin = login("admin", "admin-pw");
    ASSERT_EQ(admin.size(), 20u) << admin;
    struct bind_case {
        const char* setting;  // port_bind4 before the call; nullptr: as started
        const char* candidate;
        const char* bound;
    };
    const bind_case cases[] = {
        {nullptr, "127.0.0.3", "127.0.0.3"},
        {"", "127.0.0.1", "0.0.0.0"},
    };
    int n = 0;
    for (const bind_case& c : cases) {
        const std::string name = "bind" + std::to_string(++n);
        SCOPED_TRACE(name);
        if (c.setting) {
            EXPECT_EQ(post(admin, "/rest/system/config", std::string("{\"port_bind4\":\"") + c.setting + "\"}"), "{}");
        }
        peer_process browser;
        const std::string done = server.dir + "/" + name + ".done";
        ASSERT_NO_FATAL_FAILURE(start_browser(browser, name, {"talk", session, "41", "wrtc-" + name, done}));
        const std::string out = server.dir + "/" + name + ".out";
        EXPECT_TRUE(file_holds(out, "\ncandidate ", 30)) << case_file_text(out) << logs("41");
        const std::string lines = case_file_text(out);
        const std::string host = "candidate candidate:0 1 UDP 2128609535 ";
        const size_t at = lines.find(host);
        ASSERT_NE(at, std::string::npos) << lines << logs("41");
        const size_t blank = lines.find(' ', at + host.size());
        const std::string address = lines.substr(at + host.size(), blank - at - host.size());
        const int media_port = std::atoi(lines.c_str() + blank + 1);
        EXPECT_EQ(address, c.candidate) << lines;
        EXPECT_EQ(ipv4_socket_address(media_port), c.bound) << run_command("ss -Hlun") << lines;
        std::ofstream(done) << "done";
        EXPECT_NE(browser_lines(browser, name).find("hung up\n"), std::string::npos)
            << case_file_text(out) << logs("41");
    }
    EXPECT_TRUE(ended(phone41)) << logs("41");
    EXPECT_EQ(case_file_text(server.dir + "/phone41_errors.log").find("Aborting"), std::string::npos) << logs("41");
}

// An anonymous visitor of the click-to-call page calls the browser-call
// trunk with the trunk's line token: the INVITE comes in by the trunk (its
// Request-URI's line names it) and rings 41, the trunk's destination,
// which answers; the visitor's hang-up reaches 41 as BYE.
TEST_F(websocket_call_control, click_to_call_visitor_calls_the_trunk_destination_by_its_line_token) {
    ASSERT_NO_FATAL_FAILURE(
        start_server("websocket_web_call", 7, web_call_rows, "<allow_wrtc_trunk>true</allow_wrtc_trunk>"));
    const std::string dir = server.dir + "/";
    const std::string phone_41 =
        sipp_scenario("phone 41", "  <recv request=\"INVITE\"/>\n" + sipp_note("rang", dir + "rang41") +
                                      send_response({.status = "200 OK",
                                                     .to_tag = "ph",
                                                     .headers = sipp_contact("41"),
                                                     .sdp = sipp_sdp("- 3 3", sipp_pcmu_audio)}) +
                                      "  <recv request=\"ACK\" optional=\"true\"/>\n" + sipp_bye_taken());
    peer_process phone41;
    ASSERT_NO_FATAL_FAILURE(start_phone_sipp(phone41, "41", phone_41));
    const std::string line(md5_hex(str(web_trunk_uuid)).left(8).view());
    peer_process browser;
    ASSERT_NO_FATAL_FAILURE(start_browser(
        browser, "visitor", {"webcall", std::to_string(web_call_domain), std::to_string(web_call_trunk), line}));
    EXPECT_EQ(await_file("rang41"), "rang") << logs("41") << case_file_text(dir + "visitor.out")
                                            << server.lines_with("trunk");
    EXPECT_TRUE(ended(phone41)) << logs("41");
    const std::string lines = browser_lines(browser, "visitor");
    EXPECT_NE(lines.find("answer 200\n"), std::string::npos) << lines << logs("41");
    EXPECT_NE(lines.find("hung up\n"), std::string::npos) << lines;
    EXPECT_EQ(case_file_text(dir + "phone41_errors.log").find("Aborting"), std::string::npos) << logs("41");
}

TEST_F(websocket_call_control, a_call_of_an_extension_linked_to_a_crm_is_recorded_there) {
    const std::string dir =
        crm_call("websocket_crm", 8, start_crm("websocket_crm", {"rest", "ann", "crm-secret", "+12125550100"}),
                 "http://127.0.0.1:", "/service/v4_1/rest.php", "suite");
    // Ringing: login, Calls record, contact query, link; the end: login and
    // the record updated.
    std::vector<json_value> requests = crm_requests(dir, 6, "set_entry");
    ASSERT_EQ(requests.size(), 6u) << case_file_text(server.dir + "/server.log");
    const char* const methods[] = {"login", "set_entry", "get_entry_list", "set_relationship", "login", "set_entry"};
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(std::string(requests[n].get_string(str("rest_method")).view()), methods[n]) << n;
    EXPECT_TRUE(requests[0].get_bool(str("md5_ok")));
    EXPECT_EQ(std::string(requests[2].get_object(str("rest_data")).get_string(str("query")).view()),
              "contacts.phone_work='+12125550100'");
    EXPECT_EQ(std::string(requests[3].get_object(str("rest_data")).get_string(str("module_id")).view()), "contact-7");
    const json_value& fields = requests[5].get_object(str("rest_data")).get_object(str("name_value_list"));
    EXPECT_EQ(std::string(fields.get_object(str("id")).get_string(str("value")).view()), "call-record-1");
    EXPECT_EQ(std::string(fields.get_object(str("direction")).get_string(str("value")).view()), "Inbound");
    EXPECT_NE(browser_lines(client40, "client40").find("\"crmcall\""), std::string::npos);
    EXPECT_EQ(browser_lines(client42, "client42").find("crmcall"), std::string::npos);
    const std::string log = case_file_text(server.dir + "/server.log");
    EXPECT_NE(log.find("CRM send: " + crm_address), std::string::npos);
    EXPECT_EQ(log.find("crm-secret"), std::string::npos);
    EXPECT_EQ(log.find(std::string(md5_hex(str("crm-secret")).view())), std::string::npos);
    EXPECT_EQ(log.find("restsession0123456789"), std::string::npos);
}

// The partner style over HTTPS: 40's client gets "crmcall" and then the
// contact as "crmcontact", 42's neither; the service sees the login, the
// phone fields, the contact query and the Task; at the end a login only.
TEST_F(websocket_call_control, a_partner_style_crm_pushes_the_contact_to_the_users_client) {
    const std::string dir =
        crm_call("websocket_crm_partner", 7, start_partner_crm("websocket_crm_partner"), "https://localhost:", "", "");
    std::vector<json_value> requests = crm_requests(dir, 5, "Soap");
    ASSERT_EQ(requests.size(), 5u) << case_file_text(server.dir + "/server.log");
    const char* const paths[] = {"/services/Soap/u/34.0", "/services/data/v34.0/query", "/services/data/v34.0/query",
                                 "/services/data/v34.0/sobjects/Task", "/services/Soap/u/34.0"};
    for (int n = 0; n < 5; ++n) EXPECT_EQ(std::string(requests[n].get_string(str("path")).view()), paths[n]) << n;
    EXPECT_TRUE(requests[0].get_bool(str("wellformed")));
    EXPECT_TRUE(requests[0].get_bool(str("password_ok")));
    const json_value& task = requests[3].get_object(str("task"));
    EXPECT_EQ(std::string(task.get_string(str("WhoId")).view()), "003000000000AAA");
    EXPECT_EQ(std::string(task.get_string(str("CallType")).view()), "Inbound");
    const std::string lines40 = browser_lines(client40, "client40");
    const size_t call = lines40.find("\"crmcall\"");
    const size_t contact = lines40.find("\"crmcontact\"");
    EXPECT_NE(call, std::string::npos) << lines40;
    EXPECT_NE(contact, std::string::npos) << lines40;
    EXPECT_LT(call, contact) << lines40;
    EXPECT_NE(lines40.find("003000000000AAA"), std::string::npos) << "the query answer as data";
    const std::string lines42 = browser_lines(client42, "client42");
    EXPECT_EQ(lines42.find("crmcall"), std::string::npos);
    EXPECT_EQ(lines42.find("crmcontact"), std::string::npos);
    const std::string log = case_file_text(server.dir + "/server.log");
    EXPECT_EQ(log.find("crm-secret"), std::string::npos);
    EXPECT_EQ(log.find("00DSESSIONSECRET0123456789"), std::string::npos);
}

// During the talk of a provider's call to 40, linked to a partner-style CRM,
// 40's client sends "add-to-crm" for the call (by its Call-ID) with another
// number and a note: the CRM sees the four requests of the ringing call,
// then a second login, the contact query for the client's number (the phone
// fields are known by then) and a Task for the inbound call, and at the end
// one login; nothing more.
TEST_F(websocket_call_control, add_to_crm_during_a_call_records_it_once_more_in_the_partner_style_crm) {
    const std::string dir =
        crm_call("websocket_crm_add", 3, start_partner_crm("websocket_crm_add"), "https://localhost:", "", "",
                 R"({"action":"add-to-crm","id":"crm-call-1@provider.example","sub":"+12125550199","des":"note"})");
    EXPECT_NE(case_file_text(server.dir + "/talk_command.out").find("sent 1"), std::string::npos)
        << case_file_text(server.dir + "/talk_command.out");
    std::vector<json_value> requests = crm_requests(dir, 8, "Soap");
    ASSERT_EQ(requests.size(), 8u) << case_file_text(server.dir + "/server.log");
    const std::string login = "/services/Soap/u/34.0", query = "/services/data/v34.0/query",
                      task_path = "/services/data/v34.0/sobjects/Task";
    const std::string paths[] = {login, query, query, task_path, login, query, task_path, login};
    for (int n = 0; n < 8; ++n) EXPECT_EQ(std::string(requests[n].get_string(str("path")).view()), paths[n]) << n;
    EXPECT_TRUE(requests[4].get_bool(str("password_ok")));
    std::string condition(requests[5].get_string(str("raw_query")).view());
    for (char& c : condition) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(condition.find("phone='%2b12125550199'"), std::string::npos) << condition;
    EXPECT_EQ(condition.find("12125550100"), std::string::npos) << condition;
    const json_value& task = requests[6].get_object(str("task"));
    EXPECT_EQ(std::string(task.get_string(str("Subject")).view()), "Inbound Call");
    EXPECT_EQ(std::string(task.get_string(str("CallType")).view()), "Inbound");
    EXPECT_EQ(std::string(task.get_string(str("WhoId")).view()), "003000000000AAA");
    EXPECT_FALSE(std::filesystem::exists(dir + "/9.json")) << case_file_text(dir + "/9.json");
    EXPECT_EQ(case_file_text(server.dir + "/server.log").find("crm-secret"), std::string::npos);
}

// 40 of "crm.test" stores its partner-style CRM over REST, then its baresip
// phone calls +1 212 555 0100 out over the trunk; the provider's sipp rings
// for 4 s, answers and hangs up after 2 s of talk.  While it rings the
// service sees the login, the phone fields, the contact query (nine fields,
// two forms of the number each) and the Task; 40's client gets "crmcall" and
// then "crmcontact" with the query's answer, 41's neither; the end brings a
// login only.  The password is stored enciphered and never logged.
TEST_F(websocket_call_control, an_outbound_call_is_recorded_in_the_partner_style_crm_set_over_rest) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    const std::string dir = start_partner_crm("websocket_crm_outbound");
    ws_provider_port = free_port_block(phone_ports_start() + 48, 6, 6);
    ASSERT_NE(ws_provider_port, 0);
    ASSERT_NO_FATAL_FAILURE(
        start_server("websocket_crm_outbound", 6, crm_domain_rows, "<log_event_webclient>9</log_event_webclient>"));
    const std::string session40 = login("40@crm.test", "app40"), session41 = login("41@crm.test", "app41");
    ASSERT_EQ(session40.size(), 20u) << session40;
    ASSERT_EQ(session41.size(), 20u) << session41;
    const std::string address = "https://localhost:" + crm_port;
    const std::string own = "/rest/domain/crm.test/account/40/user_settings";
    EXPECT_EQ(post(session40, own,
                   "{\"table\":\"users\",\"settings\":[{\"name\":\"crm_username\",\"value\":\"ann\"},"
                   "{\"name\":\"crm_password\",\"value\":\"crm-secret\"},{\"name\":\"crm_address\",\"value\":\"" +
                       address + "\"},{\"name\":\"crm_type\",\"value\":\"\"}]}"),
              "{}");
    const std::string stored = run_command("timeout 30 curl -s -b session=" + session40 +
                                           " http://127.0.0.1:" + std::to_string(web_port) + own);
    EXPECT_NE(stored.find("\"crm_address\",\"value\":\"" + address + "\""), std::string::npos) << stored;
    EXPECT_EQ(stored.find("crm-secret"), std::string::npos) << stored;

    const std::string provider_at = server.dir + "/provider", answered_at = server.dir + "/answered";
    std::ofstream(provider_at + ".xml") << sipp_scenario(
        "provider", "  <recv request=\"INVITE\"/>\n" + send_response({.status = "180 Ringing", .to_tag = "uas"}) +
                        "  <pause milliseconds=\"4000\"/>\n  <nop><action><exec command=\"date +%s.%N > " +
                        answered_at + ".part; mv " + answered_at + ".part " + answered_at + "\"/></action></nop>\n" +
                        send_response({.status = "200 OK",
                                       .to_tag = "uas",
                                       .headers = sipp_contact("uas"),
                                       .sdp = sipp_sdp("- 2 2", sipp_pcmu_audio)}) +
                        sipp_ack_noting_ids + "  <pause milliseconds=\"2000\"/>\n" + sipp_called_side_bye());
    peer_process provider, phone40, client41;
    ASSERT_NO_FATAL_FAILURE(start_sipp_peer(provider, provider_at, ws_provider_port));
    start_browser(client40, "client40", {"listen", session40, "15"});
    start_browser(client41, "client41", {"listen", session41, "15"});
    EXPECT_TRUE(file_holds(server.dir + "/client40.out", "listening", 30));
    EXPECT_TRUE(file_holds(server.dir + "/client41.out", "listening", 30));
    phone_domain = "crm.test";
    ASSERT_NO_FATAL_FAILURE(start_phone(phone40, 0, "40", "manual", 25, "+12125550100", false, 0, 10));
    EXPECT_TRUE(ended(provider)) << case_file_text(provider_at + "_errors.log")
                                 << case_file_text(provider_at + "_messages.log").substr(0, 6000)
                                 << case_file_text(phone_log("40")).substr(0, 6000);

    std::vector<json_value> requests = crm_requests(dir, 5, "Soap");
    ASSERT_EQ(requests.size(), 5u) << case_file_text(server.dir + "/server.log");
    const char* const paths[] = {"/services/Soap/u/34.0", "/services/data/v34.0/query", "/services/data/v34.0/query",
                                 "/services/data/v34.0/sobjects/Task", "/services/Soap/u/34.0"};
    const double answered = std::atof(case_file_text(answered_at).c_str());
    ASSERT_GT(answered, 0);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(std::string(requests[n].get_string(str("path")).view()), paths[n]) << n;
        const auto time = requests[n].members().find(str("time"));
        const double at = time == requests[n].members().end() ? 0 : time->second.number();
        if (n < 4)
            EXPECT_LT(at, answered) << n << " while it rings";
        else
            EXPECT_GT(at, answered) << "the end's login";
    }
    EXPECT_TRUE(requests[0].get_bool(str("wellformed")));
    EXPECT_TRUE(requests[0].get_bool(str("user_ok")));
    EXPECT_TRUE(requests[0].get_bool(str("password_ok")));
    EXPECT_NE(
        std::string(requests[1].get_object(str("query")).get_string(str("q")).view()).find("FROM FieldDefinition"),
        std::string::npos);
    // The condition as sent (percent escapes in either case are the same).
    std::string condition(requests[2].get_string(str("raw_query")).view());
    for (char& c : condition) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const char* field : {"phone", "mobilephone", "homephone", "otherphone", "assistantphone", "fax", "phone_2__c",
                              "phone_3__c", "phone_4__c"}) {
        EXPECT_NE(condition.find(std::string(field) + "='%2b12125550100'"), std::string::npos) << field;
        EXPECT_NE(condition.find(std::string(field) + "='(212)+555-0100'"), std::string::npos) << field;
    }
    EXPECT_EQ(condition.find("phone_5__c"), std::string::npos) << condition;
    const json_value& task = requests[3].get_object(str("task"));
    EXPECT_EQ(std::string(task.get_string(str("WhoId")).view()), "003000000000AAA");
    EXPECT_EQ(std::string(task.get_string(str("WhatId")).view()), "001000000000BBB");
    EXPECT_EQ(std::string(task.get_string(str("Subject")).view()), "Outbound Call");
    EXPECT_EQ(std::string(task.get_string(str("CallType")).view()), "Outbound");

    const std::string lines40 = browser_lines(client40, "client40");
    const size_t call = lines40.find("\"crmcall\""), contact = lines40.find("\"crmcontact\"");
    ASSERT_NE(call, std::string::npos) << lines40;
    ASSERT_NE(contact, std::string::npos) << lines40;
    EXPECT_LT(call, contact) << lines40;
    const size_t line = lines40.rfind('\n', contact) + 1;
    const json_value push(str(lines40.substr(line, lines40.find('\n', contact) - line).c_str()));
    EXPECT_EQ(std::string(push.get_string(str("direction")).view()), "Outbound");
    EXPECT_EQ(std::string(push.get_string(str("serverurl")).view()), address);
    EXPECT_EQ(std::string(push.get_string(str("data")).view()),
              std::string(requests[2].get_string(str("answer")).view()));
    const std::string lines41 = browser_lines(client41, "client41");
    EXPECT_EQ(lines41.find("crmcall"), std::string::npos) << lines41;
    EXPECT_EQ(lines41.find("crmcontact"), std::string::npos) << lines41;
    EXPECT_FALSE(std::filesystem::exists(dir + "/6.json")) << case_file_text(dir + "/6.json");

    const std::string log = case_file_text(server.dir + "/server.log");
    EXPECT_EQ(log.find("crm-secret"), std::string::npos);
    EXPECT_EQ(log.find(std::string(md5_hex(str("crm-secret")).view())), std::string::npos);
    EXPECT_EQ(log.find("00DSESSIONSECRET0123456789"), std::string::npos);
    EXPECT_EQ(run_command("grep -rlF crm-secret " + server.dir), "") << "stored enciphered";
}
