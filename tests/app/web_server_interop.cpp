// The server program's web listeners against curl: at its first start the
// system makes its default certificates (a leaf for localhost under its own
// root) and keeps them in the certificate table; curl, given the root read
// from that table's row files, verifies the HTTPS listener's certificate.
// The ports are probed before use from a start that depends on the process
// (23000-23999), so that runs side by side on one machine do not meet.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <climits>
#include <fstream>
#include <map>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "../inherited_cpus.h"
#include "../run_command.h"
#include "browser_peer.h"
#include "case_directory.h"
#include "program_process.h"
#include "crypto/digest.h"
#include "db/row_file.h"
#include "system/process.h"

namespace {

// Two TCP ports and a UDP port for the server, or 0.
int free_port_triple() { return free_port_block(23000 + static_cast<int>(getpid() % 330) * 3, 3, 3); }

class web_server : public testing::Test {
protected:
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            int status;
            waitpid(pid, &status, 0);
        }
    }
    // The server in a working directory of its own, with only a web port,
    // a secure web port and a SIP UDP port open (`settings_elements`:
    // further elements of the settings file).
    bool start(const std::string& settings_elements = "") {
        int base = free_port_triple();
        if (base == 0) return false;
        http_port = base;
        https_port = base + 1;
        char home[PATH_MAX];
        if (!getcwd(home, sizeof home)) return false;
        dir = std::string(home) + "/web_server";
        if (mkdir(dir.c_str(), 0755) != 0) return false;
        std::ofstream settings(dir + "/pbx.xml");
        settings << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>";
        for (const char* p : {"ip_sip_tcp_port", "ip_sip_tls_port", "ip_snmp_port", "ip_tftp_port", "ip_ftp_port",
                              "ip_ldap_port", "ip_ldaps_port", "ip_syslog_port", "ip_ntp_port"})
            settings << "<" << p << "></" << p << ">";
        settings << "<ip_http_port>" << http_port << "</ip_http_port><ip_https_port>" << https_port
                 << "</ip_https_port><ip_sip_udp_port>" << base + 2
                 << "</ip_sip_udp_port><ip_dhcp_monitor>0</ip_dhcp_monitor><log_event_general>8</log_event_general>"
                 << inherited_affinity_setting() << settings_elements << "</pbx-config>";
        settings.close();
        pid = start_program(program_without_audio(CALVORN_BINARY, dir), dir);
        return wait_for_listener(pid, dir, https_port);
    }
    // The PEM of the certificate table's row with that subject.
    std::string certificate_of(const std::string& subject) const {
        std::vector<int> ids;
        list_row_files(str((dir + "/certificates").c_str()), ids);
        for (int id : ids) {
            std::string text = case_file_text(dir + "/certificates/" + std::to_string(id) + ".xml");
            std::map<str, str> row = parse_row_file(str(text.data(), static_cast<int>(text.size())));
            if (row[str("subject")] == subject.c_str()) return std::string(row[str("public")].view());
        }
        return std::string();
    }

    // The administrator's first password, from "admin_password.txt".
    std::string first_password() const {
        std::string first = case_file_text(dir + "/admin_password.txt");
        while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
        return first.rfind("admin:", 0) == 0 ? first.substr(6) : std::string();
    }
    // curl over verified HTTPS to "localhost" with its further options.
    std::string https_curl(const std::string& options) const {
        std::string port = std::to_string(https_port);
        return "timeout 60 curl -s --cacert " + dir + "/root_ca.pem --resolve localhost:" + port + ":127.0.0.1 " +
               options + " ";
    }
    std::string https_url(const std::string& path) const {
        return "'https://localhost:" + std::to_string(https_port) + path + "'";
    }
    // The administrator's REST login (with the request's further curl
    // options); the new session id, empty when it failed.
    std::string admin_session(const std::string& options = "") const {
        std::string proof(md5_hex(str(first_password().c_str())).view());
        std::string answer = run_command(https_curl(options +
                                                    " -H 'Content-Type: application/json' -d "
                                                    "'{\"name\":\"auth\",\"value\":\"admin " +
                                                    proof + "\"}'") +
                                         https_url("/rest/system/session"));
        return answer.size() == 22 ? answer.substr(1, 20) : std::string();
    }

    pid_t pid = -1;
    std::string dir;
    int http_port = 0;
    int https_port = 0;
};

}  // namespace

TEST_F(web_server, curl_verifies_the_default_certificate_with_the_root_of_the_certificate_table) {
    ASSERT_TRUE(start()) << "the server did not start; see " << dir << "/server.log";
    std::string root = certificate_of("calvorn Root CA");
    ASSERT_NE(root.find("BEGIN CERTIFICATE"), std::string::npos) << "no root in the certificate table";
    std::ofstream(dir + "/root.pem") << root;
    const std::string curl = "timeout 60 curl -s -o /dev/null -w '%{http_code} %{ssl_verify_result}' ";
    int status = -1;
    std::string out = run_command(curl + "--cacert " + dir + "/root.pem --resolve localhost:" +
                                      std::to_string(https_port) + ":127.0.0.1 https://localhost:" +
                                      std::to_string(https_port) + "/",
                                  &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "200 0") << "the start page over a verified connection";
    // Without the root the same certificate is not trusted.
    out = run_command(curl + "--resolve localhost:" + std::to_string(https_port) + ":127.0.0.1 https://localhost:" +
                          std::to_string(https_port) + "/",
                      &status);
    EXPECT_EQ(status, 60) << "curl: peer certificate cannot be authenticated";
    out = run_command(curl + "http://127.0.0.1:" + std::to_string(http_port) + "/", &status);
    EXPECT_EQ(out, "200 0");
    // What a person reads names the product: the root in the browser's
    // certificate manager, and the Server line with the version and the
    // host's system as the kernel names it.
    EXPECT_EQ(run_command("openssl x509 -noout -subject -nameopt RFC2253 -in " + dir + "/root_ca.pem"),
              "subject=CN=calvorn Root CA\n");
    const std::string head =
        run_command("timeout 60 curl -s -D - -o /dev/null http://127.0.0.1:" + std::to_string(http_port) + "/");
    const std::string system = run_command("printf '%s %s' \"$(uname -s)\" \"$(uname -m)\"");
    EXPECT_NE(head.find("\r\nServer: calvorn/" + std::string(product_version()) + " (" + system + ")\r\n"),
              std::string::npos)
        << head;
}

// The zones come from the web files' default "timezones.xml" (the data
// archive); a new working directory gets no copy of its own.
TEST_F(web_server, the_time_zones_come_from_the_web_files) {
    ASSERT_TRUE(start()) << "the server did not start; see " << dir << "/server.log";
    std::string log = case_file_text(dir + "/server.log");
    EXPECT_NE(log.find("Starting up version"), std::string::npos) << log;
    EXPECT_EQ(log.find("The time zone file timezones.xml cannot be used"), std::string::npos) << log;
    EXPECT_NE(access((dir + "/timezones.xml").c_str(), F_OK), 0);
}

// A request that says "Connection: close" (RFC 9112 section 9.6) is
// answered with "Connection: close" before the server closes, whatever
// answers it (REST, a page, a static file), with curl and with wrk, which
// counts an answer whose connection closes without saying so as a read
// error; a request that keeps its connection gets no such line.
TEST_F(web_server, a_request_that_closes_its_connection_is_answered_so) {
    ASSERT_TRUE(start()) << "the server did not start; see " << dir << "/server.log";
    if (run_command("command -v wrk").empty()) GTEST_SKIP() << "wrk is not installed";
    const std::string web = "http://127.0.0.1:" + std::to_string(http_port);
    for (const char* path : {"/rest/system/visibility", "/welcome.htm", "/css/client.css"}) {
        const std::string closing =
            run_command("timeout 60 curl -s -D - -o /dev/null -H 'Connection: close' " + web + path);
        EXPECT_EQ(closing.rfind("HTTP/1.1 200 Ok\r\n", 0), 0u) << path << closing;
        EXPECT_NE(closing.find("\r\nConnection: close\r\n"), std::string::npos) << path << closing;
        const std::string kept = run_command("timeout 60 curl -s -D - -o /dev/null " + web + path);
        EXPECT_EQ(kept.find("Connection: close"), std::string::npos) << path << kept;
        const std::string load =
            run_command("timeout 60 wrk -t 1 -c 2 -d 2s -H 'Connection: close' " + web + path + " 2>&1");
        EXPECT_NE(load.find("requests in"), std::string::npos) << path << load;
        EXPECT_EQ(load.find("Socket errors"), std::string::npos) << path << load;
        EXPECT_EQ(load.find("Non-2xx"), std::string::npos) << path << load;
    }
}

// Every answer that is dated (a page, a file, a logo, a 304) says when in
// IMF-fixdate (RFC 9110 section 5.6.7), a file's Last-Modified too, and
// If-Modified-Since with that date in each of RFC 9110's three forms is
// answered 304, an earlier one with the file.  curl is the only peer.
TEST_F(web_server, dated_answers_say_when_and_an_unmodified_file_is_answered_304) {
    ASSERT_TRUE(start()) << "the server did not start; see " << dir << "/server.log";
    const std::string web = "http://127.0.0.1:" + std::to_string(http_port);
    const auto imf_seconds = [](const std::string& head, const std::string& name) -> time_t {
        const size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return 0;
        const std::string value = head.substr(at + name.size() + 4, head.find("\r\n", at + 2) - at - name.size() - 4);
        tm parts{};
        const char* end = strptime(value.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
        return end && *end == 0 && value.size() == 29 ? timegm(&parts) : 0;
    };
    const auto head_of = [&](const std::string& path, const std::string& since) {
        return run_command("timeout 60 curl -s -D - -o /dev/null " +
                           (since.empty() ? std::string() : "-H 'If-Modified-Since: " + since + "' ") + web + path);
    };
    for (const char* path : {"/welcome.htm", "/css/client.css", "/rest/system/image?category=logo"}) {
        const std::string head = head_of(path, "");
        EXPECT_GT(imf_seconds(head, "Date"), 0) << path << head;
    }
    const std::string file = head_of("/css/client.css", "");
    const time_t modified = imf_seconds(file, "Last-Modified");
    ASSERT_GT(modified, 0) << file;
    tm gmt{};
    gmtime_r(&modified, &gmt);
    const time_t before = modified - 1;
    tm earlier{};
    gmtime_r(&before, &earlier);
    for (const auto& [form, at, answer] : {std::tuple("%a, %d %b %Y %H:%M:%S GMT", gmt, "304"),
                                           std::tuple("%A, %d-%b-%y %H:%M:%S GMT", gmt, "304"),
                                           std::tuple("%a %b %e %H:%M:%S %Y", gmt, "304"),
                                           std::tuple("%a, %d %b %Y %H:%M:%S GMT", earlier, "200")}) {
        char since[64];
        strftime(since, sizeof since, form, &at);
        const std::string head = head_of("/css/client.css", since);
        EXPECT_EQ(head.rfind(std::string("HTTP/1.1 ") + answer, 0), 0u) << since << "\n" << head;
        EXPECT_GT(imf_seconds(head, "Date"), 0) << since << "\n" << head;
    }
}

// The administrator of a new installation logs in to the REST API over a
// verified HTTPS connection with the password of "admin_password.txt":
// the session id comes back as a JSON string with its cookie, the session
// is an administrator's, DELETE ends it, and an empty proof logs nobody in.
TEST_F(web_server, the_administrator_logs_in_with_the_first_password) {
    ASSERT_TRUE(start()) << "the server did not start; see " << dir << "/server.log";
    std::string password = first_password();
    ASSERT_FALSE(password.empty());
    std::string proof(md5_hex(str(password.data(), static_cast<int>(password.size()))).view());
    std::string port = std::to_string(https_port);
    std::string curl = "timeout 60 curl -s --cacert " + dir + "/root_ca.pem --resolve localhost:" + port +
                       ":127.0.0.1 -c " + dir + "/jar -b " + dir + "/jar -H 'Content-Type: application/json' ";
    std::string url = " https://localhost:" + port + "/rest/system/session";
    auto post = [&](const std::string& value) {
        return run_command(curl + "-D - -d '{\"name\":\"auth\",\"value\":\"" + value + "\"}'" + url);
    };

    std::string answer = post("admin " + proof);
    size_t cookie = answer.find("Set-Cookie: session=");
    ASSERT_NE(cookie, std::string::npos) << answer;
    std::string id = answer.substr(cookie + 20, 20);
    EXPECT_NE(answer.find("Set-Cookie: session=" + id + "; Path=/; HttpOnly; SameSite=Lax; Secure\r\n"),
              std::string::npos)
        << answer;
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "\"" + id + "\"");

    std::string got = run_command(curl + url);
    EXPECT_NE(got.find("\"type\":\"admin\""), std::string::npos) << got;
    EXPECT_NE(got.find("\"superadmin\":true"), std::string::npos) << got;
    answer = run_command(curl + "-D - -X DELETE" + url);
    EXPECT_NE(answer.find("Set-Cookie: session=; Path=/; HttpOnly; Max-Age=0; SameSite=Lax; Secure\r\n"),
              std::string::npos)
        << answer;
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "{}");
    EXPECT_EQ(case_file_text(dir + "/jar").find(id), std::string::npos) << "the logout cleared the cookie";
    got = run_command("timeout 60 curl -s --cacert " + dir + "/root_ca.pem --resolve localhost:" + port +
                      ":127.0.0.1 -b session=" + id + url);
    EXPECT_EQ(got.find("\"type\""), std::string::npos) << got;
    EXPECT_NE(got.find("\"app_store_link\""), std::string::npos) << got;

    answer = post("admin ");
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "\"\"") << answer;
}

// Answers name only the installation's own Origins in their CORS lines:
// a session that an app made without an Origin is tied to the server's
// own origin, so another site's page that holds its cookie gets a 403
// without CORS lines; a session made from another site's page is refused
// there too (no request of another site acts with a session); the origins
// of `cors_origins` are answered with CORS lines; apps without an Origin
// are answered as before.
TEST_F(web_server, cors_lines_name_only_the_installations_own_origins) {
    ASSERT_TRUE(start("<cors_origins>https://app.example</cors_origins>"))
        << "the server did not start; see " << dir << "/server.log";
    const std::string own = "https://localhost:" + std::to_string(https_port);
    const std::string app = admin_session();
    const std::string evil = admin_session("-H 'Origin: https://evil.example'");
    const std::string listed = admin_session("-H 'Origin: https://app.example'");
    ASSERT_FALSE(app.empty() || evil.empty() || listed.empty()) << case_file_text(dir + "/server.log");
    const struct {
        const std::string& session;
        std::string origin;
        const char* status;
        bool cors;
    } cases[] = {
        {app, "https://evil.example", "403", false},
        {app, "", "200", false},
        {app, own, "200", true},
        {evil, "https://evil.example", "403", false},
        {listed, "https://app.example", "200", true},
        {listed, own, "403", true},
    };
    for (const auto& k : cases) {
        std::string origin = k.origin.empty() ? "" : "-H 'Origin: " + k.origin + "' ";
        std::string head = run_command(https_curl("-D - -o /dev/null -b session=" + k.session + " " + origin) +
                                       https_url("/rest/system/domains"));
        EXPECT_EQ(head.substr(0, 12), std::string("HTTP/1.1 ") + k.status) << k.origin << "\n" << head;
        EXPECT_EQ(head.find("Access-Control-Allow-Origin: " + k.origin + "\r\n") != std::string::npos, k.cors)
            << k.origin << "\n"
            << head;
        EXPECT_EQ(head.find("Access-Control-Allow-Origin") != std::string::npos, k.cors) << head;
    }
}

// A REST request that a session's cookie would authorise is refused
// before any handler when another site's page made it, GET included: a
// "Sec-Fetch-Site" of "cross-site", or of "same-site" without an Origin of
// the installation's, or an Origin that is not the installation's.  The
// file editor's rename, a GET, renames nothing then.  The server's own
// pages, clients that tell nothing (apps, curl) and Basic credentials are
// answered.
TEST_F(web_server, another_sites_requests_are_refused_in_a_session) {
    ASSERT_TRUE(start()) << "the server did not start; see " << dir << "/server.log";
    const std::string session = admin_session();
    ASSERT_FALSE(session.empty()) << case_file_text(dir + "/server.log");
    const std::string own = "https://localhost:" + std::to_string(https_port);
    const struct {
        std::string headers;
        const char* status;
    } cases[] = {
        {"", "200"},
        {"-H 'Sec-Fetch-Site: same-origin' -H 'Origin: " + own + "'", "200"},
        {"-H 'Sec-Fetch-Site: none'", "200"},
        {"-H 'Sec-Fetch-Site: same-site' -H 'Origin: " + own + "'", "200"},
        {"-H 'Sec-Fetch-Site: cross-site'", "403"},
        {"-H 'Sec-Fetch-Site: cross-site' -H 'Origin: " + own + "'", "403"},
        {"-H 'Sec-Fetch-Site: same-site'", "403"},
        {"-H 'Origin: https://evil.example'", "403"},
    };
    int n = 0;
    for (const auto& k : cases) {
        const std::string name = "victim" + std::to_string(n++);
        std::ofstream(dir + "/" + name + ".txt") << "victim";
        const std::string answer =
            run_command(https_curl("-o /dev/null -w '%{http_code}' -b session=" + session + " " + k.headers) +
                        https_url("/rest/system/textedit?path=" + name + ".txt&move=" + name + ".moved"));
        EXPECT_EQ(answer, k.status) << k.headers;
        EXPECT_EQ(access((dir + "/" + name + ".moved").c_str(), F_OK) == 0, std::string(k.status) == "200")
            << k.headers;
    }
    const std::string basic =
        "-o /dev/null -w '%{http_code}' -H 'Sec-Fetch-Site: cross-site' -u 'admin:" + first_password() + "' ";
    EXPECT_EQ(run_command(https_curl(basic) + https_url("/rest/system/domains")), "200") << "Basic credentials";
    EXPECT_EQ(run_command(https_curl(basic + "-b session=" + session) + https_url("/rest/system/domains")), "200")
        << "Basic credentials beside the cookie";
}

// Chromium, whose user allows every cookie (third-party ones too), signed
// in as the administrator, meets pages of another site (cross_site.py): a
// picture and a followed link that ask the file editor to rename a file
// rename nothing, the link shows the refusal, and the session cookie is
// SameSite=Lax; the server's own page renames its file.
TEST_F(web_server, another_sites_pages_change_nothing_in_a_browsers_session) {
    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(start()) << "the server did not start; see " << dir << "/server.log";
    for (const char* name : {"picture", "link", "own"}) std::ofstream(dir + "/victim-" + name + ".txt") << "victim";
    const std::string spki = certificate_spki(https_port);
    ASSERT_FALSE(spki.empty());
    const std::string out =
        run_command("timeout 150 " + std::string(debian_python3) +
                    " " CALVORN_SOURCE_DIR "/tests/app/cross_site.py https://localhost:" + std::to_string(https_port) +
                    " '" + spki + "' admin '" + first_password() + "' 2>&1");
    EXPECT_NE(out.find("landed reg_index.htm\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cookie Lax\n"), std::string::npos) << out;
    EXPECT_NE(out.find("picture failed\n"), std::string::npos) << out;
    EXPECT_NE(out.find("link 403\n"), std::string::npos) << out;
    EXPECT_NE(out.find("own 200 true\n"), std::string::npos) << out;
    for (const char* name : {"picture", "link"}) {
        EXPECT_EQ(access((dir + "/victim-" + name + ".txt").c_str(), F_OK), 0) << name << "\n" << out;
        EXPECT_NE(access((dir + "/moved-" + name + ".txt").c_str(), F_OK), 0) << name << "\n" << out;
    }
    EXPECT_EQ(access((dir + "/moved-own.txt").c_str(), F_OK), 0) << out;
}

// A WebSocket whose query names a session meets the session's Origin like
// a cookie does: a page of another site that holds the id gets 403.
TEST_F(web_server, a_websocket_session_named_by_sid_meets_its_origin) {
    ASSERT_TRUE(start()) << "the server did not start; see " << dir << "/server.log";
    const std::string id = admin_session();
    ASSERT_FALSE(id.empty()) << case_file_text(dir + "/server.log");
    auto upgrade = [&](const std::string& origin) {
        return run_command(https_curl("--http1.1 -o /dev/null -w '%{http_code}' --max-time 2 -H 'Connection: "
                                      "Upgrade' -H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13' -H "
                                      "'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' -H 'Origin: " +
                                      origin + "'") +
                           https_url("/websocket?sid=" + id));
    };
    EXPECT_EQ(upgrade("https://evil.example"), "403");
    EXPECT_EQ(upgrade("https://localhost:" + std::to_string(https_port)), "101");
}

// The browser's view of a session, in headless Chromium (browser_session.py):
// before a login the welcome page loads its style sheet; the REST login's
// cookie is kept from the page's scripts, goes with the WebSocket over
// HTTPS and over plain HTTP under a name the browser does not trust as
// local, and is gone after the logout; a page of another origin, served
// on a port of its own at "localhost", cannot read what an app's session
// in the browser's jar may read, while the server's own page can.
TEST_F(web_server, chromium_keeps_the_session_to_its_own_pages) {
    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(start()) << "the server did not start; see " << dir << "/server.log";
    const std::string app = admin_session();
    ASSERT_FALSE(app.empty()) << case_file_text(dir + "/server.log");
    EXPECT_EQ(run_command(https_curl("-b session=" + app + " -d '[\"pbx.test\"]'") + https_url("/rest/system/domains")),
              "\"ok\"");
    const std::string spki = certificate_spki(https_port);
    ASSERT_FALSE(spki.empty());
    const std::string out = run_command(
        "timeout 120 " + std::string(debian_python3) + " " CALVORN_SOURCE_DIR "/tests/app/browser_session.py " +
        "https://localhost:" + std::to_string(https_port) + " http://pbx.test:" + std::to_string(http_port) +
        " admin '" + first_password() + "' " + app + " '" + spki + "' 2>&1");
    for (const char* scheme : {"https", "http"}) {
        for (const char* check : {" style True\n", " signed in True\n", " script cookie False\n", " websocket True\n",
                                  " logged out True\n"})
            EXPECT_NE(out.find(scheme + std::string(check)), std::string::npos) << scheme << check << out;
    }
    EXPECT_NE(out.find("own reads 200 {\"1\":{\"name\":\"pbx.test\""), std::string::npos) << out;
    EXPECT_NE(out.find("other reads blocked\n"), std::string::npos) << out;
}
