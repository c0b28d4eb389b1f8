// The front desk's resources of the running server program over verified
// HTTPS with curl: the system administrator "ops", the domain administrator
// "boss" of "pbx.example", its user 41 and the administrator "bob" of
// "other.example"; room 101 of "pbx.example" is an extension that baresip
// registers.
//  - Outgoing HTTP: a python3 echo server shows what the system sent
//    (extra headers with a continued line, GET for an empty method, no
//    second Content-Length); an `openssl s_server` whose certificate names
//    other.test is refused (503) unless "validate" is false; a listener
//    that never answers gives 408; another scheme, GET and a domain
//    administrator are refused; a REST client that leaves before the
//    answer loses it quietly and the next request is answered.
//  - Action URLs: a fresh domain's twelve names, written back unchanged,
//    cleared; the domain administrator writes only those columns, the
//    system administrator any; the do-not-disturb URL is called once when
//    the front desk sets do-not-disturb.
//  - Rooms: a check-in's name, credit and failed dial plans with their
//    change-log lines, the refused commands and rooms; check-out keeps the
//    SIP password (baresip registers again with it) and removes the
//    previous guest's voicemail; do-not-disturb keeps a sipp call from
//    ringing baresip, and clearing it lets the next one ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../net/peer_wait.h"
#include "../peer_process.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "agent_group_fixture.h"
#include "rest_over_https.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Answers every request with 200 and the request itself (request line,
// header lines, body) as its body, and appends the request line to
// requests.log.
// A listener that never answers: it takes each connection and what comes
// on it and notes when it came and when the other end closed it ("accepted
// N T", "closed N T", T the listener's own seconds), so that the server's
// wait for an answer is measured where it happens.
const char* silent_server = R"(
import select, socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(8)
peers, n, end = {}, 0, time.monotonic() + 900
while time.monotonic() < end:
    for c in select.select([s] + list(peers), [], [], 1)[0]:
        if c is s:
            conn = s.accept()[0]
            n += 1
            peers[conn] = n
            print("accepted", n, time.monotonic(), flush=True)
            continue
        try:
            data = c.recv(65536)
        except OSError:
            data = b""
        if not data:
            print("closed", peers.pop(c), time.monotonic(), flush=True)
            c.close()
)";

const char* echo_server = R"(
import http.server, sys
class Echo(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.requestline + "\n" + str(self.headers) + self.rfile.read(length).decode()
        with open("requests.log", "a") as log:
            log.write(self.requestline + "\n")
        data = body.encode()
        self.send_response(200)
        self.send_header("X-Echo", "yes")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    do_GET = do_POST = do_PUT = answer
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Echo).serve_forever()
)";

// Room 101 with a credit of 10 and the previous guest's voicemail; 300 an
// agent group, no extension.
void desk_rows(int32_t domain, int32_t, int32_t a41) {
    const int32_t room = real_call_extension(domain, "101", "secret101");
    memory_table(table_id::users).set(room, str("credit"), str("10"), db_write::notify);
    ASSERT_EQ(system("mkdir -p recordings"), 0);
    ASSERT_TRUE(write_tone_wav("recordings/guest-vm.wav", 440, 1));
    db_table& messages = memory_table(table_id::messages);
    const int32_t message = messages.new_row(true);
    for (const auto& [column, value] : {std::pair{"user", str(room, 0)},
                                        {"filename", str("recordings/guest-vm.wav")},
                                        {"type", str("vmail")},
                                        {"new", str("true")}})
        messages.set(message, str(column), value, db_write::none);
    messages.write_row(message, true);
    int32_t group_row = 0;
    kind_account(domain, "300", "acds", group_row);
    real_call_extension(domain, "102", "secret102");
    set_extension_column(a41, "web_pass", "web-41");
    add_admin_row("boss", domain, "boss-pw");
    add_admin_row("ops", 0, "ops-pw");
    create_domain({str("other.example")});
    add_admin_row("bob", find_domain_exact(str("other.example")), "bob-pw");
}

class front_desk : public rest_over_https {
protected:
    void start_peers() {
        echo_port = claimed_loopback_port();
        tls_port = claimed_loopback_port();
        silent_port = claimed_loopback_port();
        ASSERT_NE(echo_port * tls_port * silent_port, 0) << "no free local ports";
        const std::string at = server.dir + "/peers";
        ASSERT_EQ(system(("mkdir -p " + at + " && cd " + at +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                          "-subj /CN=other.test >/dev/null 2>&1")
                             .c_str()),
                  0);
        std::ofstream(at + "/echo.py") << echo_server;
        ASSERT_TRUE(echo.start({"sh", "-c", "cd " + at + " && exec python3 echo.py " + std::to_string(echo_port)},
                               at + "/echo.out"));
        ASSERT_TRUE(tls.start({"openssl", "s_server", "-quiet", "-www", "-accept", std::to_string(tls_port), "-cert",
                               at + "/cert.pem", "-key", at + "/key.pem"},
                              at + "/tls.out"));
        std::ofstream(at + "/silent.py") << silent_server;
        ASSERT_TRUE(silent.start({"python3", at + "/silent.py", std::to_string(silent_port)}, at + "/silent.out"));
        for (auto [port, peer] : {std::pair{echo_port, &echo}, {tls_port, &tls}, {silent_port, &silent}})
            ASSERT_TRUE(wait_for_listening(port, *peer)) << port;
    }
    std::string requests_seen() const { return case_file_text(server.dir + "/peers/requests.log"); }
    // The seconds the silent listener's connection `n` stayed open until
    // the server closed it, waiting (60 s at most) for its close; -1 without.
    double silent_connection_seconds(int n) const {
        const std::string path = server.dir + "/peers/silent.out", closed = "closed " + std::to_string(n) + " ";
        for (int tries = 0; tries < 600 && case_file_text(path).find(closed) == std::string::npos; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string text = case_file_text(path), accepted = "accepted " + std::to_string(n) + " ";
        const size_t from = text.find(accepted), to = text.find(closed);
        if (from == std::string::npos || to == std::string::npos) return -1;
        return std::atof(text.c_str() + to + closed.size()) - std::atof(text.c_str() + from + accepted.size());
    }
    std::string http_body(const std::string& url, const std::string& more = "") const {
        return "{\"url\":\"" + url + "\"" + more + "}";
    }
    std::string echo_url(const char* path) const { return "http://127.0.0.1:" + std::to_string(echo_port) + path; }
    // Room 101's stored settings as its domain's administrator reads them.
    std::string room_settings() const { return as("boss", "GET", "/rest/domain/pbx.example/user_settings/101"); }
    // Room 101's change-log texts, each with its author, sorted.
    std::string change_log() const {
        const int32_t room = find_account(find_domain_exact(str("pbx.example")), str("101"));
        std::vector<std::string> lines;
        for (auto& row : stored_rows(server.dir, "extlog"))
            if (row[str("u")] == str(room, 0))
                lines.push_back(std::string(row[str("m")].view()) + " by " + std::string(row[str("w")].view()));
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& line : lines) out += line + "\n";
        return out;
    }

    int echo_port = 0, tls_port = 0, silent_port = 0;
    peer_process echo, tls, silent;
};

const std::string http = "/rest/system/http";

}  // namespace

TEST_F(front_desk, outgoing_requests_action_urls_and_rooms) {
    if (run_command("command -v openssl").empty()) GTEST_FAIL() << "openssl is not installed";
    if (run_command("command -v sipp").empty()) GTEST_FAIL() << "sipp is not installed";
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server("front_desk", desk_rows));
    ASSERT_NO_FATAL_FAILURE(start_peers());
    ASSERT_EQ(log_in("ops", "ops", "ops-pw").size(), 22u);
    ASSERT_EQ(log_in_super("super").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("41", "41@pbx.example", "web-41").size(), 22u);
    ASSERT_EQ(log_in("bob", "bob@other.example", "bob-pw").size(), 22u);

    // ---- Outgoing HTTP ----
    std::string sent = as("ops", "POST", http,
                          http_body(echo_url("/x"),
                                    ",\"method\":\"POST\",\"body\":\"b\",\"header\":\"A: 1\\r\\nB: "
                                    "2\\r\\n  more\\nContent-Length: 5\\nHost: evil\""));
    EXPECT_EQ(sent.rfind("{\"code\":200,\"data\":\"POST /x HTTP/1.1\\n", 0), 0u) << sent;
    EXPECT_TRUE(has(sent, "A: 1\\n")) << sent;
    EXPECT_TRUE(has(sent, "B: 2 more\\n")) << sent;
    EXPECT_TRUE(has(sent, "Content-Length: 1\\n")) << sent;
    EXPECT_FALSE(has(sent, "Content-Length: 5")) << sent;
    EXPECT_FALSE(has(sent, "evil")) << sent;
    EXPECT_TRUE(has(sent, "\\n\\nb\",\"headers\":[")) << sent;
    EXPECT_TRUE(has(sent, "{\"name\":\"X-Echo\",\"value\":\"yes\"}")) << sent;
    EXPECT_EQ(as("ops", "POST", http, http_body(echo_url("/y"), ",\"method\":\"\""))
                  .rfind("{\"code\":200,\"data\":\"GET /y HTTP/1.1\\n", 0),
              0u);
    const std::string tls_url = "https://localhost:" + std::to_string(tls_port) + "/";
    EXPECT_EQ(as("ops", "POST", http, http_body(tls_url)), "{\"code\":503,\"data\":\"\",\"headers\":[]}");
    std::string unchecked = as("ops", "POST", http, http_body(tls_url, ",\"validate\":false"));
    EXPECT_EQ(unchecked.rfind("{\"code\":200,\"data\":\"", 0), 0u) << unchecked;
    EXPECT_EQ(as("ops", "POST", http, http_body("http://127.0.0.1:" + std::to_string(silent_port) + "/")),
              "{\"code\":408,\"data\":\"\",\"headers\":[]}");
    // The server's wait for the answer, from the listener's connection to
    // the server's close of it.
    const double waited = silent_connection_seconds(1);
    EXPECT_GT(waited, 4.0) << case_file_text(server.dir + "/peers/silent.out");
    EXPECT_LT(waited, 12.0) << case_file_text(server.dir + "/peers/silent.out");
    EXPECT_EQ(status("ops", "POST", http, http_body("ftp://127.0.0.1/")), "404 0");
    EXPECT_EQ(status("ops", "GET", http), "404 0");
    EXPECT_GE(server.log_count_within("REST: Unsupported request.", 5), 1);
    EXPECT_EQ(status("boss", "POST", http, http_body(echo_url("/z"))), "403 0");
    // A client that leaves before the answer; the next one is answered.
    run_command(curl("ops") + "--max-time 1 -X POST -d '" +
                http_body("http://127.0.0.1:" + std::to_string(silent_port) + "/") + "' " + url(http));
    EXPECT_GT(silent_connection_seconds(2), 0)
        << "the server gave up the left request" << case_file_text(server.dir + "/peers/silent.out");
    EXPECT_EQ(as("ops", "POST", http, http_body(echo_url("/after")))
                  .rfind("{\"code\":200,\"data\":\"GET /after HTTP/1.1\\n", 0),
              0u);
    EXPECT_FALSE(has(requests_seen(), "/z")) << requests_seen();

    // ---- Action URLs ----
    const std::string settings = "/rest/domain/pbx.example/actionurl_settings";
    std::string fresh = as("boss", "GET", settings);
    EXPECT_EQ(fresh.rfind("{\"table\":\"domains\",\"settings\":[{\"name\":\"acturl_call\",\"value\":\"\"},", 0), 0u)
        << fresh;
    EXPECT_TRUE(has(fresh,
                    "{\"name\":\"acturl_mailbox\",\"value\":\"\"},{\"name\":\"notification_url\",\"value\":"
                    "\"\"}]}"))
        << fresh;
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), '{'), 13) << fresh;
    EXPECT_EQ(as("boss", "POST", settings, fresh), "{}");
    EXPECT_EQ(as("boss", "GET", settings), fresh);
    // The echo server is on loopback: a domain administrator may not name
    // it (nothing of the request is stored), the super administrator may.
    const std::string dnd_url = "{\"name\":\"acturl_dnd\",\"value\":\"{\\\"url\\\":\\\"" + echo_url("/dnd") + "\\\"}\"}";
    EXPECT_EQ(as("boss", "PUT", settings,
                 "{\"table\":\"domains\",\"settings\":[" + dnd_url +
                     ",{\"name\":\"display\",\"value\":\"Mine\"},{\"name\":\"max_extensions\",\"value\":\"1\"}]}"),
              "{\"error\":\"target_host\",\"name\":\"acturl_dnd\"}");
    EXPECT_EQ(as("boss", "PUT", settings,
                 "{\"table\":\"domains\",\"settings\":[{\"name\":\"display\",\"value\":\"Mine\"},{\"name\":"
                 "\"max_extensions\",\"value\":\"1\"}]}"),
              "{}");
    EXPECT_EQ(as("super", "PUT", settings, "{\"table\":\"domains\",\"settings\":[" + dnd_url + "]}"), "{}");
    EXPECT_TRUE(has(as("boss", "GET", settings), "\"acturl_dnd\",\"value\":\"{\\\"url\\\":\\\"" + echo_url("/dnd")));
    std::string domain_settings = as("ops", "GET", "/rest/domain/pbx.example/settings");
    EXPECT_FALSE(has(domain_settings, "Mine")) << domain_settings;
    EXPECT_FALSE(has(domain_settings, "\"max_extensions\":\"1\"")) << domain_settings;
    EXPECT_EQ(as("ops", "POST", settings,
                 "{\"table\":\"domains\",\"settings\":[{\"name\":\"display\",\"value\":\"Theirs\"}]}"),
              "{}");
    EXPECT_TRUE(has(as("ops", "GET", "/rest/domain/pbx.example/settings"), "Theirs"));
    EXPECT_EQ(status("boss", "DELETE", settings), "404 0");
    EXPECT_EQ(status("41", "GET", settings), "403 0");
    EXPECT_EQ(status("bob", "GET", settings), "403 0");
    EXPECT_EQ(status("bob", "POST", settings, fresh), "403 0");

    // ---- Rooms ----
    peer_process room_phone;
    ASSERT_NO_FATAL_FAILURE(start_phone(room_phone, 0, "101", "auto", 120));
    const std::string room = "/rest/domain/pbx.example/room/101/";
    const std::string unchanged = room_settings();
    ASSERT_TRUE(has(unchanged, "\"credit\":\"10\"")) << unchanged;
    EXPECT_EQ(as("boss", "GET", room + "checkin"), "{}");
    EXPECT_EQ(room_settings(), unchanged);
    // The name and the credit are taken although both dial plans fail.
    EXPECT_EQ(
        as("boss", "POST", room + "checkin",
           "{\"parameters\":[{\"name\":\"name\",\"value\":\"Smith,John\"},{\"name\":\"credit\",\"value\":\"5.50\"},"
           "{\"name\":\"dialplan\",\"value\":\"none\"},{\"name\":\"dialplan\",\"value\":\"other\"}]}"),
        "{\"status\":\"failed\",\"errors\":[{\"reason\":\"Requested dial plan not found.\"},{\"reason\":"
        "\"Requested dial plan not found.\"}]}");
    std::string checked_in = room_settings();
    for (const char* cell : {"\"display_name\":\"Smith\"", "\"first_name\":\"John\"", "\"credit\":\"15.5\""})
        EXPECT_TRUE(has(checked_in, cell)) << cell << " in " << checked_in;
    EXPECT_EQ(as("boss", "POST", room + "checkin/more", "{\"parameters\":[{\"name\":\"name\",\"value\":\"Smith\"}]}"),
              "{\"status\":\"ok\"}");
    checked_in = room_settings();
    EXPECT_TRUE(has(checked_in, "\"first_name\":\"\"")) << checked_in;
    EXPECT_EQ(as("boss", "POST", room + "CheckIn", "{}"),
              "{\"status\":\"failed\",\"errors\":[{\"reason\":\"Command not found.\"}]}");
    const std::string before_wakeup = change_log();
    EXPECT_EQ(as("boss", "POST", room + "setwakeup", "{}"),
              "{\"status\":\"failed\",\"errors\":[{\"reason\":\"Could not find wakeuptime.\"}]}");
    EXPECT_EQ(room_settings(), checked_in);
    EXPECT_EQ(change_log(), before_wakeup);
    EXPECT_EQ(before_wakeup,
              "Add credit from ActionURL by [boss@pbx.example]\nSetting name from ActionURL by [boss@pbx.example]\n"
              "Setting name from ActionURL by [boss@pbx.example]\n");
    EXPECT_EQ(as("boss", "POST", "/rest/domain/pbx.example/room/109/setdnd", "{}"),
              "{\"status\":\"failed\",\"errors\":[{\"reason\":\"User not found.\"}]}");
    EXPECT_EQ(as("boss", "POST", "/rest/domain/pbx.example/room/300/setdnd", "{}"),
              "{\"status\":\"failed\",\"errors\":[{\"reason\":\"User is not extension.\"}]}");
    EXPECT_EQ(status("41", "POST", room + "setdnd", "{}"), "403 0");
    EXPECT_EQ(status("bob", "POST", room + "setdnd", "{}"), "403 0");

    // Do-not-disturb: the action URL is called once, and a call to the
    // room does not ring its phone.
    EXPECT_EQ(as("boss", "POST", room + "setdnd/extra", "{}"), "{\"status\":\"ok\"}");
    for (int n = 0; n < 50 && !has(requests_seen(), "/dnd"); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(text_count(requests_seen(), "/dnd"), 1) << requests_seen();
    const int invites_before = phone_count("101", "INVITE sip:101");
    std::string scenario = ext_to(answered_caller("1000"), "101");
    for (size_t at = scenario.find("40@"); at != std::string::npos; at = scenario.find("40@", at + 4))
        scenario.replace(at, 3, "102@");
    sipp_finished(start_sipp("dnd_call", "102", "101@pbx.example", scenario));
    EXPECT_EQ(phone_count("101", "INVITE sip:101"), invites_before) << sipp_log("dnd_call");
    EXPECT_EQ(as("boss", "PUT", room + "cleardnd", "{}"), "{\"status\":\"ok\"}");
    EXPECT_EQ(sipp_finished(start_sipp("free_call", "102", "101@pbx.example", scenario)), 0) << sipp_log("free_call");
    EXPECT_GT(phone_count("101", "INVITE sip:101"), invites_before);

    // Check-out keeps the SIP password (the phone registers again with
    // it) and removes the previous guest's voicemail.
    ASSERT_EQ(stored_messages(server.dir).size(), 1u);
    EXPECT_EQ(as("boss", "POST", room + "checkout", "{\"parameters\":[{\"name\":\"name\",\"value\":\"Doe\"}]}"),
              "{\"status\":\"ok\"}");
    EXPECT_TRUE(stored_messages(server.dir).empty());
    EXPECT_TRUE(has(room_settings(), "\"display_name\":\"Doe\"")) << room_settings();
    const std::string log = change_log();
    for (const char* line : {"Set DND to true by [boss@pbx.example]\n", "Set DND to false by [boss@pbx.example]\n"})
        EXPECT_EQ(text_count(log, line), 1) << line << " in " << log;
    EXPECT_EQ(text_count(log, "Setting name from ActionURL by [boss@pbx.example]\n"), 3) << log;
    const std::string voicemail = server.dir + "/recordings/guest-vm.wav";
    for (int n = 0; n < 50 && std::filesystem::exists(voicemail); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(voicemail));
    room_phone.stop();
    peer_process again;
    ASSERT_NO_FATAL_FAILURE(start_phone(again, 1, "101", "auto", 30)) << server.lines_with("101");
}
