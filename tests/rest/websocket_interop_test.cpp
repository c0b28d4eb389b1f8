// WebSocket clients of Python websockets (permessage-deflate on) against
// the web server on loopback, served by this thread's main loop: after a
// curl login, the handshake's extension line, answers to plain,
// back-referring compressed and fragmented messages, ping and close; two
// extensions with two clients each for "chat" and "ringtones"; and a
// client that never answers a ping, closed by the server.  Every peer runs
// under "timeout".
#include <gtest/gtest.h>

#include <string>

#include "../run_command.h"
#include "../test_sources.h"
#include "../web/served_peer.h"
#include "crypto/digest.h"
#include "rest/installs.h"
#include "rest_fixture.h"
#include "system/control_loop.h"
#include "web/http/request_routes.h"
#include "web/installs.h"

namespace {

class websocket_interop : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        ctrl_run_mutex.unlock("rest_world", 2);
        rest_route_observer = nullptr;
        request_dispatch_test_handler = nullptr;
        connection_map().clear();
        c = nullptr;
        install_web();
        install_rest();
        setting(setting_pw_user, "admin");
        setting(setting_pw_pass, std::string(md5_hex(str("admin-pw")).view()).c_str());
        setting(setting_session_timeout, "600");
        setting(setting_max_tcp_length, "16777216");  // the default, which the test registry lacks
        port = open_web_listener();
    }
    void TearDown() override {
        close_web_listeners();
        request_routes_to_install() = request_routes();
        ctrl_run_mutex.lock("rest_world", 1);
        rest_world::TearDown();
    }
    bool has_websockets() const { return system((std::string(debian_python3) + " -c 'import websockets' >/dev/null 2>&1").c_str()) == 0; }
    std::string client(const std::string& mode, const std::string& cookies) const {
        return "timeout 90 " + std::string(debian_python3) + " " + test_source_file("rest/websocket_client.py") + " " + std::to_string(port) +
               " " + mode + " " + cookies;
    }
    int port = 0;
};

}  // namespace

TEST_F(websocket_interop, a_logged_in_client_talks_over_a_compressed_websocket) {
    if (!has_websockets()) GTEST_SKIP() << "Python websockets (python3-websockets) is not installed";
    std::string login = "timeout 60 curl -s -H 'Host: pbx.example' -X POST -d '{\"name\":\"auth\",\"value\":\"admin " +
                        std::string(md5_hex(str("admin-pw")).view()) + "\"}' 'http://127.0.0.1:" +
                        std::to_string(port) + "/rest/system/session' | tr -d '\"'";
    std::string out = serve_while("id=$(" + login + "); " + client("session", "$id"));
    EXPECT_EQ(out,
              "extensions permessage-deflate\n"
              "keepalive {\"wskeepalive\":\"true\"}\n"
              "second {\"wskeepalive\":\"true\"}\n"
              "fragments {\"wskeepalive\":\"true\"} none\n"
              "pong abc\n"
              "close 1005\n");
}

TEST_F(websocket_interop, chat_and_ringtones_reach_every_connection_of_the_account) {
    if (!has_websockets()) GTEST_SKIP() << "Python websockets (python3-websockets) is not installed";
    add_user_session("sa1", a40, domain, "");
    add_user_session("sa2", a40, domain, "");
    add_user_session("sb1", a41, domain, "");
    add_user_session("sb2", a41, domain, "");
    std::string out = serve_while(client("extensions", "sa1 sa2 sb1 sb2"));
    EXPECT_EQ(out,
              "chat {\"action\":\"chat\",\"dest\":\"40\",\"message\":\"hi\"} "
              "{\"action\":\"chat\",\"dest\":\"40\",\"message\":\"hi\"}\n"
              "ringtones {\"ringtones\":[]} {\"ringtones\":[]}\n"
              "after {\"wskeepalive\":\"true\"}\n");
}

// 41 asks for the domain state while a client of "40" of the other domain
// is connected: 41 shows "online" by its own connection, 40 "offline".
TEST_F(websocket_interop, get_users_answers_the_domain_state) {
    if (!has_websockets()) GTEST_SKIP() << "Python websockets (python3-websockets) is not installed";
    add_user_session("so", o40, other, "");
    add_user_session("sb", a41, domain, "");
    const std::string other_client = client("listen", "so 30") + " > other_client.out & pid=$!; ";
    const std::string connected =
        "for n in $(seq 200); do grep -q listening other_client.out && break; sleep 0.1; done; ";
    std::string out = serve_while("rm -f other_client.out; " + other_client + connected +
                                  client("listen", "sb 0 '{\"action\":\"get-users\"}'") + "; kill $pid; wait");
    // Accounts without a display name or a call to show.
    auto group = [](const char* name, const char* type) {
        return std::string("{\"account\":\"") + name + "\",\"type\":\"" + type +
               "\",\"name\":\"\",\"chatstatus\":\"offline\"},\r\n";
    };
    const std::string entry_tail = ",\"registered\":false,\"dnd\":false,\"dnd_reason\":\"\","
                                   "\"dnd_cust_reason\":\"\"}";
    EXPECT_EQ(out, "{ \"action\": \"domain-state\",\r\n\"accounts\": ["
                   "{\"account\":\"40\",\"type\":\"extensions\",\"name\":\"40\",\"chatstatus\":\"offline\","
                   "\"tag\":\"\"" + entry_tail + ",\r\n"
                   "{\"account\":\"41\",\"type\":\"extensions\",\"name\":\"41\",\"chatstatus\":\"online\","
                   "\"tag\":\"\"" + entry_tail + ",\r\n" + group("60", "attendants") + group("70", "ivrnodes") +
                   group("71", "hoots") + group("72", "conferences") + group("73", "acds") +
                   "{\"account\":\"74\",\"type\":\"hunts\",\"name\":\"\",\"chatstatus\":\"offline\"}]}\n"
                   "listening\n");
}

TEST_F(websocket_interop, a_client_that_never_answers_a_ping_is_closed) {
    add_user_session("sa1", a40, domain, "");
    std::string out = serve_while(client("never-pong", "sa1"));
    EXPECT_EQ(out, "upgraded True ping True\nclosed within 20 s True\n");
}

// 40's accounts list shows 41 "online" while a client of 41 follows its own
// calls, and empty again once that client has gone (asked until the server
// has seen the connection close, bounded).
TEST_F(websocket_interop, an_extension_whose_calls_a_client_follows_is_online_in_the_accounts_list) {
    if (!has_websockets()) GTEST_SKIP() << "Python websockets (python3-websockets) is not installed";
    add_user_session("sa", a40, domain, "");
    add_user_session("sb", a41, domain, "");
    const std::string accounts = "timeout 60 curl -s -H 'Host: pbx.example' -b session=sa 'http://127.0.0.1:" +
                                 std::to_string(port) + "/rest/user/self/accounts' | grep -o '\"name\":\"4[01]\"" +
                                 "[^}]*\"chatstatus\":\"[a-z]*\"' | sed 's/,\"alias.*\"chatstatus\":/ /'";
    const std::string following =
        client("listen", "sb 30 '{\"action\":\"own-calls\",\"subscribe\":true}'") + " > follower.out & pid=$!; ";
    const std::string connected = "for n in $(seq 200); do grep -q listening follower.out && break; sleep 0.1; done; ";
    const std::string after_close =
        "for n in $(seq 100); do a=$(" + accounts + "); echo \"$a\" | grep -q online || break; sleep 0.1; done; "
        "echo \"$a\"";
    std::string out = serve_while("rm -f follower.out; " + following + connected + accounts + "; kill $pid; wait; " +
                                  after_close);
    EXPECT_EQ(out, "\"name\":\"40\" \"\"\n\"name\":\"41\" \"online\"\n\"name\":\"40\" \"\"\n\"name\":\"41\" \"\"\n");
}
