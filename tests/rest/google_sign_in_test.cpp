// Google sign-in against a python3 HTTPS server on loopback that plays
// Google's token-information service under its own name (a hosts file
// fixture, a certificate of the test CA): an administrator's e-mail logs
// in with a history row, an administrator whose address list refuses the
// peer gives way to the extension with the same e-mail, answers without an
// e-mail, for another application or with an unverified address log nobody
// in, a domain without a client id asks nobody, and the token reaches the
// service percent-encoded.
#include "rest/login/google_sign_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "../crypto/tls_test_util.h"
#include "../net/peer_wait.h"
#include "../net/webclient_serve.h"
#include "apps/address_maps.h"
#include "core/file.h"
#include "db/disk_table.h"
#include "login_fixture.h"
#include "net/client_dns.h"
#include "net/hosts_file.h"
#include "tests/log_capture.h"
#include "tests/loopback_ports.h"

namespace {
// Answers GET /oauth2/v3/tokeninfo?id_token=T with the status and body
// that answers.json gives for T (404 for others), and notes each request
// line in seen.txt.
constexpr const char* token_service_script = R"PY(
import http.server, json, ssl, sys, urllib.parse
port = int(sys.argv[1])
class handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_GET(self):
        with open('seen.txt', 'a') as f:
            f.write(self.path + '\n')
        query = urllib.parse.urlparse(self.path).query
        token = urllib.parse.parse_qs(query).get('id_token', [''])[0]
        with open('answers.json') as f:
            status, body = json.load(f).get(token, [404, ''])
        data = body.encode()
        self.send_response(status)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', port), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain('google-chain.pem', 'google.key')
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
)PY";

constexpr const char* client_id = "1234-app.apps.example";

class google_sign_in_test : public login_world {
protected:
    void SetUp() override {
        login_world::SetUp();
        // Certificates are checked against the real wall clock.
        saved_wall_ms = hand_wall_ms.exchange(0);
        if (run_command("command -v python3").empty()) GTEST_SKIP() << "python3 is not installed";
        install_test_certificates();
        use_tls_test_services();
        install_domain_certificate("google", google_token_host);
        ASSERT_FALSE(certificate_store_add(str("server"), str("Test Root"), to_str(read_file("root.pem")), str())
                         .chain_empty());
        write_peer_file("google-chain.pem", read_file("google.pem") + read_file("root.pem"));
        write_text_file("hosts", std::string("127.0.0.1 localhost ") + google_token_host + "\n");
        set_hosts_file_path(str("hosts"));
        server_dns_resolver.reset();
        webclients().clear();
        unlink("seen.txt");
        write_text_file("script.py", token_service_script);
        int port = claimed_loopback_port();
        ASSERT_TRUE(service.start({"python3", "script.py", std::to_string(port)}, "service.log"));
        ASSERT_TRUE(wait_for_tcp(port, service)) << to_std(read_file(str("service.log"), true));
        set_google_token_host_for_test(str((std::string(google_token_host) + ":" + std::to_string(port)).c_str()));
        memory_table(table_id::domains).set(domain, str("google_client_id"), str(client_id), db_write::none);
        c->peer = ip_adr::from_bytes(parse_ip_address(str("192.0.2.7")), 40000);
        disk_table_of(table_id::weblogin).delete_all();
        setting(setting_login_storage_duration, "86400");
    }
    void TearDown() override {
        set_google_token_host_for_test(str(google_token_host));
        webclients().clear();
        tls_services_to_install() = tls_services();
        hand_wall_ms = saved_wall_ms;
        login_world::TearDown();
    }
    static void answers(const std::string& json) { write_text_file("answers.json", json); }
    static std::string tokeninfo(const std::string& email, const char* aud = client_id, const char* verified = "true") {
        std::string body = std::string("{\"aud\":\"") + aud + "\",\"email_verified\":\"" + verified + "\"";
        if (!email.empty()) body += ",\"email\":\"" + email + "\"";
        return body + "}";
    }
    // Escapes a JSON text as a JSON string.
    static std::string quoted(const std::string& text) {
        std::string out = "\"";
        for (char ch : text) {
            if (ch == '"' || ch == '\\') out += '\\';
            out += ch;
        }
        return out + "\"";
    }
    // The answer's body of "google" with the token, once it came (empty
    // when nothing came within the bound).
    std::string sign_in(const std::string& token) {
        unbind();
        std::string now = post("google", token);
        if (!now.empty()) return now;
        serve_webclients_until([] { return sent().find("\r\n\r\n") != std::string::npos; }, 10000);
        return body_of(sent());
    }
    static std::string seen() { return to_std(read_file(str("seen.txt"), true)); }

    peer_process service;
    uint64_t saved_wall_ms = 0;
};
}  // namespace

// The e-mail of a system administrator logs it in at level 1 with a
// history row and the session cookie.
TEST_F(google_sign_in_test, an_administrators_address_logs_it_in) {
    memory_table(table_id::admins).set(memory_table(table_id::admins).find(str("name"), str("sys")), str("email"),
                                       str("sys@corp.example"), db_write::none);
    answers("{\"tok-1\":[200," + quoted(tokeninfo("sys@corp.example")) + "]}");
    log_capture log(log_category::webclient, 5);
    set_log_level(log_category::tls, str("5"));
    std::string body = sign_in("tok-1");
    ASSERT_EQ(body.size(), 22u) << body << seen() << log.text();
    EXPECT_EQ(body.substr(1, 20), text_of(c->session_id));
    const http_session& s = c->get_session();
    EXPECT_EQ(s.level, session_level_system_admin);
    EXPECT_EQ(text_of(s.properties.at(str("login_name"))), "sys");
    EXPECT_NE(sent().find("Set-Cookie: session="), std::string::npos);
    EXPECT_EQ(disk_table_of(table_id::weblogin).all_rows().size(), 1);
}

// An administrator whose address list refuses the peer gives way to the
// extension with the same address.
TEST_F(google_sign_in_test, a_refused_administrator_gives_way_to_the_extension) {
    db_table& admins = memory_table(table_id::admins);
    int32_t sys = admins.find(str("name"), str("sys"));
    admins.set(sys, str("email"), str("forty@mail.example"), db_write::none);
    admins.set(sys, str("adr"), str("10.0.0.0/8"), db_write::none);
    email_account_map()[str("forty@mail.example")].insert(a40);
    answers("{\"tok-2\":[200," + quoted(tokeninfo("forty@mail.example")) + "]}");
    std::string body = sign_in("tok-2");
    ASSERT_EQ(body.size(), 22u) << body << seen();
    EXPECT_EQ(c->get_session().level, session_level_user);
    EXPECT_EQ(text_of(c->get_session().properties.at(str("id"))), std::to_string(a40));
}

// Answers that log nobody in, the token's encoding, and a domain without a
// client id, which asks nobody.
TEST_F(google_sign_in_test, answers_that_log_nobody_in) {
    memory_table(table_id::admins).set(memory_table(table_id::admins).find(str("name"), str("sys")), str("email"),
                                       str("sys@corp.example"), db_write::none);
    answers("{\"no-email\":[200," + quoted(tokeninfo("")) + "],\"other-app\":[200," +
            quoted(tokeninfo("sys@corp.example", "other.apps.example")) + "],\"unverified\":[200," +
            quoted(tokeninfo("sys@corp.example", client_id, "false")) + "],\"refused\":[400," +
            quoted(tokeninfo("sys@corp.example")) + "],\"a&b c\":[200," + quoted(tokeninfo("nobody@corp.example")) +
            "]}");
    for (const char* token : {"no-email", "other-app", "unverified", "refused", "a&b c"}) {
        EXPECT_EQ(sign_in(token), "false") << token;
        EXPECT_FALSE(c->has_session()) << token;
    }
    EXPECT_NE(seen().find("/oauth2/v3/tokeninfo?id_token=a%26b%20c\n"), std::string::npos) << seen();
    EXPECT_EQ(sign_in(std::string(google_token_max_length + 1, 'x')), "false");
    memory_table(table_id::domains).set(domain, str("google_client_id"), str(), db_write::none);
    EXPECT_EQ(sign_in("no-email"), "false");
    std::string lines = seen();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5) << lines;
}

// At most 16 lookups wait at once: a 17th answers "false" without a
// request; once the answers came, sign-in works again.
TEST_F(google_sign_in_test, at_most_sixteen_lookups_wait) {
    memory_table(table_id::admins).set(memory_table(table_id::admins).find(str("name"), str("sys")), str("email"),
                                       str("sys@corp.example"), db_write::none);
    answers("{\"tok\":[200," + quoted(tokeninfo("sys@corp.example")) + "]}");
    const int32_t own_id = c->connection_id;
    for (int i = 0; i < google_max_pending; ++i) {
        c->connection_id = 1000 + i;  // connections that are gone by the answer
        EXPECT_EQ(post("google", "tok"), "") << i;
    }
    c->connection_id = own_id;
    EXPECT_EQ(post("google", "tok"), "false");
    serve_webclients_until(
        [] {
            std::string lines = seen();
            return std::count(lines.begin(), lines.end(), '\n') >= google_max_pending;
        },
        20000);
    EXPECT_EQ(sign_in("tok").size(), 22u) << seen();
}
