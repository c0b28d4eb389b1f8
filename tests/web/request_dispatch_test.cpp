// The request dispatcher's stages on a captured connection: the table of
// routes, the host check and the HTTPS redirects, the session cookie and
// Basic credentials, failed logins against the blacklist on the hand
// clock, single-use Digest nonces, "post.htm", and the URI statistics.
#include "web/http/request_dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "../accounts/account_fixture.h"
#include "../log_capture.h"
#include "captured_connection.h"
#include "served_peer.h"
#include "core/encoding.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "system/blacklist.h"
#include "system/ipfilter.h"
#include "web/dispatch/connection_input.h"
#include "web/http/http_authentication.h"
#include "web/http/request_routes.h"
#include "web/http/session_binding.h"
#include "web/http/session_start.h"
#include "web/http/uri_statistics.h"
#include "web/http/web_logins.h"
#include "web/http/web_sessions.h"
#include "web/installs.h"

namespace {
std::string& routed() {
    static std::string r;
    return r;
}

class request_dispatch_test : public account_world {
protected:
    void SetUp() override {
        account_world::SetUp();
        use_hand_clock();
        ipfilter_reset_for_test();
        install_web();
        sent().clear();
        routed().clear();
        c = &captured_connection(1, listener_protocol::http);
        request_dispatch_test_handler = nullptr;
        request_routes_to_install().rest_dispatch = [](http_request& c, const str& method, const str& path,
                                                       const str&, const str&, const str& host, const str& query) {
            routed() = "rest " + text_of(method) + " " + text_of(path) + " " + text_of(host) + " " + text_of(query) +
                       (c.has_session() ? " session" : "");
        };
        request_routes_to_install().websocket_upgrade = [](http_request&, const str&) { routed() = "websocket"; };
        set_ext(a40, "web_pass", "pw:40");
        setting(setting_app_product, "calvorn");
        setting(setting_provision_domain_name, "automatic");
        setting(setting_cookie_duration, "2592000");
        setting(setting_blacklist_attempts, "10");
        setting(setting_blacklist_period, "1000");
        setting(setting_session_timeout, "3600");
        web_page("welcome.htm", "<html>welcome</html>");
        ctrl_run_mutex.lock("request_dispatch_test", 1);
    }
    void TearDown() override {
        ctrl_run_mutex.unlock("request_dispatch_test", 2);
        connection_map().clear();
        session_map().clear();
        challenge_map().clear();
        listener_list().clear();
        request_routes_to_install() = request_routes();
        account_world::TearDown();
    }
    // The answer to one request (its bytes as sent).
    std::string ask(const std::string& request) {
        sent().clear();
        routed().clear();
        process_request(*c, str(request.data(), static_cast<int>(request.size())));
        return sent();
    }
    static std::string get(const std::string& target, const std::string& headers = "Host: pbx.example\r\n") {
        return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
    }
    void login_session(const char* id, const char* origin) { add_user_session(id, a40, domain, origin); }
    http_request* c = nullptr;
};
}  // namespace

// The table of routes: the leading slashes, responses, the loop guard, the
// empty page, the WebSocket upgrade only for HTTP/1.1.
TEST_F(request_dispatch_test, routes_of_the_table) {
    EXPECT_EQ(ask(get("//rest/system/status?x=1")), "");
    EXPECT_EQ(routed(), "rest GET //rest/system/status pbx.example x=1");
    // Each request's own content encoding, before any route answers.
    ask(get("/rest/a", "Host: pbx.example\r\nAccept-Encoding: gzip, deflate\r\n"));
    EXPECT_EQ(text_of(c->accept_encoding), "deflate");
    ask(get("/rest/a"));
    EXPECT_EQ(text_of(c->accept_encoding), "");
    EXPECT_EQ(ask("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), "");
    EXPECT_EQ(routed(), "");
    std::string loop = ask(get("/x.cgi"));
    EXPECT_EQ(loop.rfind("HTTP/1.1 500 Loop Detected\r\n", 0), 0u) << loop;
    EXPECT_NE(loop.find("Request would create a loop"), std::string::npos);
    EXPECT_NE(ask(get("/?x=1")).find("<html>welcome</html>"), std::string::npos);
    ask(get("/chat", "Host: pbx.example\r\nConnection: keep-alive, Upgrade\r\nUpgrade: websocket\r\n"));
    EXPECT_EQ(routed(), "websocket");
    // Without the REST and WebSocket owners: 404 and the 403 page.
    request_routes_to_install() = request_routes();
    c->closed = false;
    EXPECT_EQ(ask(get("/rest/x")).rfind("HTTP/1.1 404 Not Found", 0), 0u);
    std::string ws = ask(get("/ws", "Connection: upgrade\r\nUpgrade: WebSocket\r\n"));
    EXPECT_EQ(ws.rfind("HTTP/1.1 403 Forbidden", 0), 0u) << ws;
    EXPECT_NE(ws.find("Session not found"), std::string::npos);
    // HTTP/1.0 closes and never upgrades.
    request_routes_to_install().websocket_upgrade = [](http_request&, const str&) { routed() = "websocket"; };
    ask("GET /chat HTTP/1.0\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n");
    EXPECT_EQ(routed(), "");
    EXPECT_TRUE(c->closed);
}

// A request line with a NUL byte, read from the connection, is answered
// and never serves a file.
TEST_F(request_dispatch_test, nul_byte_in_the_path) {
    const char text[] = "GET /tftp/pbx.xml\0.txt HTTP/1.0\r\nHost: pbx.example\r\n\r\n";
    std::string request(text, sizeof text - 1);
    sent().clear();
    on_input(*c, str(request.data(), static_cast<int>(request.size())), 0);
    run_clock_s(http_thread_queue, 1);  // a redirect goes out a second late
    EXPECT_EQ(sent().rfind("HTTP/1.0 302", 0), 0u) << sent();
}

// ignore_wrong_domain: unknown hosts get the 404 page; domains, sys_adr in
// another case and everything while the setting is off pass.
TEST_F(request_dispatch_test, host_check) {
    struct {
        const char* ignore;
        const char* host;
        bool refused;
    } cases[] = {
        {"true", "unknown.example", true}, {"true", "127.0.0.1", true}, {"true", "PBX.SYSTEM.EXAMPLE", false},
        {"true", "pbx.example:8080", false}, {"false", "unknown.example", false},
    };
    setting(setting_sys_adr, "pbx.system.example");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.host);
        setting(setting_ignore_wrong_domain, k.ignore);
        std::string out = ask(get("/welcome.htm", std::string("Host: ") + k.host + "\r\n"));
        EXPECT_EQ(out.find("Please use a valid domain name.") != std::string::npos, k.refused) << out;
    }
}

// 307 for an insecure-request upgrade, 301 with Strict-Transport-Security
// to the HTTPS listener's port when hsts is set; never over TLS.
TEST_F(request_dispatch_test, https_redirects) {
    setting(setting_http_tls_web, "true");
    listener_entry& l = listener_list().emplace_back();
    l.type = listener_protocol::web;
    l.tls = true;
    // Port 8443 on a loopback address of this process's own, so that runs
    // side by side do not meet.
    std::string address = "127.0." + std::to_string(getpid() % 200 + 20) + "." + std::to_string(getpid() % 250 + 2);
    ASSERT_TRUE(l.listener.listen(8443, parse_ip_address(str(address.c_str())), true));
    std::string upgrade = ask(get("/a?b=1", "Host: pbx.example\r\nUpgrade-Insecure-Requests: 1\r\n"));
    EXPECT_EQ(upgrade,
              "HTTP/1.1 307 Moved Temporarily\r\nLocation: https://pbx.example:8443\r\n"
              "Vary: Upgrade-Insecure-Requests\r\nContent-Length: 0\r\nX-Content-Type-Options: nosniff\r\n\r\n");
    setting(setting_hsts, "max-age=31536000");
    EXPECT_EQ(ask(get("/target?q=1")),
              "HTTP/1.1 301 Moved Permanently\r\nLocation: https://pbx.example:8443/target?q=1\r\n"
              "Strict-Transport-Security: max-age=31536000\r\n"
              "X-Content-Type-Options: nosniff\r\n\r\n");
    c->is_tls = true;
    EXPECT_EQ(ask(get("/target", "Host: pbx.example\r\nUpgrade-Insecure-Requests: 1\r\n")).find("Moved"),
              std::string::npos);
    c->is_tls = false;
    setting(setting_http_tls_web, "false");
    EXPECT_EQ(ask(get("/target")).find("Moved Perm"), std::string::npos);
}

// The cookie's "session" parameter: any case, quoted, cut at "-".
TEST_F(request_dispatch_test, session_cookie) {
    const std::pair<const char*, const char*> cases[] = {
        {"session=abc123-x9", "abc123"}, {"a=1; Session=abc123", "abc123"}, {"x=2;session=\" q7 \"", "q7"},
        {"sessions=1", ""}, {"", ""}, {"a=1;;session=z", "z"}, {" session = \"ab-c\" ;x=1", "ab"},
        {"x=1\r\n session=y", ""}, {"x;session=\"\"", ""}, {"session=\"", "\""},
    };
    for (auto [cookie, id] : cases) EXPECT_EQ(text_of(session_cookie_id(str(cookie))), id) << cookie;
}

// Basic credentials of an extension identify the request: "Basic" only,
// the whole "name:password" compared (a password with ":"), never an
// empty web password.
TEST_F(request_dispatch_test, basic_credentials_of_a_request) {
    request_routes_to_install().rest_dispatch = [](http_request& c, const str&, const str&, const str&, const str&,
                                                   const str&, const str&) {
        routed() = std::to_string(c.user_id) + "@" + std::to_string(c.domain_id);
    };
    auto with = [](const char* scheme, const char* credentials) {
        return get("/rest/x", std::string("Host: pbx.example\r\nAuthorization: ") + scheme + " " +
                                  text_of(base64_encode(str(credentials), 100)) + "\r\n");
    };
    ask(with("Basic", "40:pw:40"));
    EXPECT_EQ(routed(), std::to_string(a40) + "@" + std::to_string(domain));
    for (auto [scheme, credentials] : {std::pair{"basic", "40:pw:40"}, {"Basic", "40:pw"}, {"Basic", "41:"}}) {
        ask(with(scheme, credentials));
        EXPECT_EQ(routed(), "0@0") << scheme << " " << credentials;
    }
}

// Origin: a logged-in session without one is tied to the first Origin of
// the installation's own that it meets, never to another site's (which
// gets an empty 403 without CORS lines); another Origin gets an empty 403;
// the session resource from another Origin runs without the session and
// does not re-tie it.
TEST_F(request_dispatch_test, origin_of_a_session) {
    login_session("s1", "");
    std::string cookie = "Host: pbx.example\r\nCookie: session=s1\r\n";
    std::string refused = ask(get("/rest/a", cookie + "Origin: https://one.example\r\n"));
    EXPECT_EQ(refused.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << refused;
    EXPECT_EQ(refused.find("Access-Control"), std::string::npos) << refused;
    EXPECT_EQ(routed(), "");
    EXPECT_EQ(text_of(session_map()[str("s1")].origin), "");
    ask(get("/rest/a", cookie + "Origin: https://pbx.example\r\n"));
    EXPECT_EQ(text_of(session_map()[str("s1")].origin), "https://pbx.example");
    EXPECT_EQ(ask(get("/rest/a", cookie + "Origin: https://other.example\r\n")),
              "HTTP/1.1 403 Forbidden\r\n" + ask(get("/rest/a", cookie + "Origin: https://other.example\r\n"))
                                                 .substr(std::string("HTTP/1.1 403 Forbidden\r\n").size()));
    EXPECT_EQ(routed(), "");
    EXPECT_NE(sent().find("Content-Length: 0\r\n"), std::string::npos) << sent();
    ask(get("/rest/system/session", cookie + "Origin: https://two.example\r\n"));
    EXPECT_EQ(routed(), "rest GET /rest/system/session pbx.example ");
    EXPECT_EQ(text_of(session_map()[str("s1")].origin), "https://pbx.example");
    // A session that is not logged in is not pinned.
    http_session waiting;
    session_map()[str("s2")] = waiting;
    ask(get("/rest/a", "Cookie: session=s2\r\nOrigin: https://one.example\r\n"));
    EXPECT_EQ(text_of(session_map()[str("s2")].origin), "");
}

// A session keeps the page its last page request named, whether the page
// is served, a download or the login form; routes before the pages (REST)
// and requests without the session leave it.
TEST_F(request_dispatch_test, a_session_keeps_its_current_page) {
    login_session("s1", "");
    session_map()[str("s4")] = http_session();
    const struct page_case {
        const char* session;
        const char* target;
        const char* current;  // the session's current page afterwards
    } cases[] = {
        {"s1", "/usr_index.htm?x=1", "usr_index.htm"},
        {"s1", "/pbx.tar", "pbx.tar"},  // no download route: the page handling goes on
        {"s1", "/rest/system/status", "pbx.tar"},
        {"", "/usr_index.htm", "pbx.tar"},
        {"s1", "/", "welcome.htm"},
        {"s4", "/dom_index.htm", "dom_index.htm"},  // not logged in: the login form
    };
    for (const page_case& k : cases) {
        std::string headers = "Host: pbx.example\r\n";
        if (*k.session) headers += std::string("Cookie: session=") + k.session + "\r\n";
        ask(get(k.target, headers));
        EXPECT_EQ(text_of(session_map()[str(*k.session ? k.session : "s1")].current_page), k.current) << k.target;
    }
}

// A wrong password of "auth=basic" gets the 401 only after the 5-second
// slow-down; with blacklist_attempts 2 the second challenge to a host of
// no domain (16 points each) blacklists the peer.
TEST_F(request_dispatch_test, failed_logins_slow_down_and_blacklist) {
    setting(setting_blacklist_attempts, "2");
    std::string credentials = "Authorization: Basic " + text_of(base64_encode(str("40:wrong"), 100)) + "\r\n";
    ask(get("/usr_index.htm?auth=basic", "Host: pbx.example\r\n" + credentials));
    EXPECT_TRUE(c->is_slowed_down());
    EXPECT_EQ(sent(), "");  // queued, held back
    run_clock_s(http_thread_queue, failed_login_slowdown_s - 1);
    EXPECT_EQ(sent(), "");
    run_clock_s(http_thread_queue, 1);
    EXPECT_FALSE(c->is_slowed_down());
    EXPECT_NE(sent().find("401 Unauthorized"), std::string::npos);
    EXPECT_NE(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::black);
    ask(get("/usr_index.htm?auth=basic", "Host: nowhere.example\r\n" + credentials));
    EXPECT_NE(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::black);
    ask(get("/usr_index.htm?auth=basic", "Host: nowhere.example\r\n" + credentials));
    EXPECT_EQ(ipfilter_check(c->peer, ipfilter_transport::http), ipfilter_verdict::black);
}

// A Digest nonce of send_challenge serves one attempt, and none after 8 s.
TEST_F(request_dispatch_test, digest_nonce_serves_once) {
    db_table& macs = memory_table(table_id::macs);
    int row = macs.new_row(false);
    macs.set(row, str("adr"), str("001122AABBCC"), db_write::none);
    macs.set(row, str("pass"), str("devpass"), db_write::none);
    macs.set(row, str("user"), str(a40, 0), db_write::none);
    auto challenge = [&] {
        sent().clear();
        c->reply_protocol = str("HTTP/1.1");
        send_challenge(*c, str("calvorn"), 4, true);
        size_t at = sent().find("nonce=\"") + 7;
        return sent().substr(at, 32);
    };
    auto answer = [&](const std::string& nonce) {
        str request("GET /cfg.xml HTTP/1.1\r\n\r\n");
        str response = digest_response(str(nonce.c_str()), str("001122aabbcc"), str("calvorn"), str("devpass"),
                                       str("GET"), str("/cfg.xml"), str("auth"), str("00000001"), str("c1"));
        str header = str("Digest username=\"001122aabbcc\", realm=\"calvorn\", nonce=\"%s\", uri=\"/cfg.xml\", "
                         "qop=auth, nc=00000001, cnonce=\"c1\", response=\"%s\"",
                         format_arg_str(str(nonce.c_str())), format_arg_str(response));
        int32_t account = 0, d = 0;
        bool device = false;
        bool ok = check_digest(*c, request, header, account, d, device);
        return ok && account == a40 && d == domain && device;
    };
    std::string nonce = challenge();
    run_clock_s(http_thread_queue, 2);
    EXPECT_TRUE(answer(nonce));
    EXPECT_FALSE(answer(nonce));
    run_clock_s(http_thread_queue, failed_login_slowdown_s);  // the refused replay slowed the connection
    nonce = challenge();
    run_clock_s(http_thread_queue, 9);
    EXPECT_FALSE(answer(nonce));
}

// "post.htm" with the right credentials from outside pw_adr, or with an
// empty pw_pass, gets the 404 hint.
TEST_F(request_dispatch_test, unattended_post_needs_credentials) {
    std::string hint = "Please use parameters \"user\", \"pass\" and \"file\"";
    setting(setting_pw_pass, text_of(md5_hex(str("adminpw"))).c_str());
    setting(setting_pw_adr, "10.0.0.0/8");
    EXPECT_NE(ask(get("/post.htm?user=admin&pass=adminpw&file=x.htm")).find(hint), std::string::npos);
    setting(setting_pw_adr, "");
    setting(setting_pw_pass, "");
    EXPECT_NE(ask(get("/post.htm?user=admin&pass=&file=x.htm")).find(hint), std::string::npos);
}

// Start pages from the login form: relative page names only.
TEST(web_logins, start_page_from_the_form) {
    const std::pair<const char*, const char*> cases[] = {
        {"usr_home.htm", "usr_home.htm"}, {"/usr_home.htm?a=b", "/usr_home.htm?a=b"}, {"", "d.htm"},
        {"https://evil.example/", "d.htm"}, {"//evil.example", "d.htm"}, {"javascript:alert(1)", "d.htm"},
        {"a\r\nSet-Cookie: x", "d.htm"}, {"\\\\evil.example", "d.htm"}, {"x.htm?u=http://a", "d.htm"},
    };
    for (auto [link, page] : cases) EXPECT_EQ(text_of(safe_start_page(str(link), "d.htm")), page) << link;
}

// The report after 10,000 requests of one name, after 1,000 names, and the
// ten highest of twelve counts, highest first; a disabled level still
// resets the counts.
TEST(uri_statistics, reports) {
    reset_uri_statistics_for_test();
    log_capture log(log_category::webserver, 3);
    for (int i = 0; i < uri_report_requests - 1; ++i) count_http_uri(str("poll.htm"));
    EXPECT_EQ(log.text(), "");
    count_http_uri(str("poll.htm"));
    ASSERT_EQ(global_log().entries.size(), 1u);
    EXPECT_EQ(text_of(global_log().entries.back().text), "Top 1 HTTP URI out of 10000 requests");
    EXPECT_EQ(text_of(global_log().entries.back().attachment), "10000: poll.htm");
    for (int i = 0; i < uri_report_names; ++i) count_http_uri(str("n%d", format_arg_int(i)));
    ASSERT_EQ(global_log().entries.size(), 2u);
    EXPECT_EQ(text_of(global_log().entries.back().text), "Top 10 HTTP URI out of 1000 requests");
    for (int n = 1; n <= 12; ++n)
        for (int i = 0; i < n; ++i) count_http_uri(str("p%d", format_arg_int(n)));
    set_log_level(log_category::webserver, str("2"));
    for (int i = 12; i < uri_report_names; ++i) count_http_uri(str("q%d", format_arg_int(i)));  // the 1,000th name
    set_log_level(log_category::webserver, str("3"));
    EXPECT_EQ(global_log().entries.size(), 2u);
    for (int n = 1; n <= 12; ++n)
        for (int i = 0; i < n; ++i) count_http_uri(str("p%d", format_arg_int(n)));
    for (int i = 12; i < uri_report_names; ++i) count_http_uri(str("r%d", format_arg_int(i)));
    ASSERT_EQ(global_log().entries.size(), 3u);
    std::string expected;
    for (int n = 12; n >= 3; --n) expected += (n < 12 ? "\n" : "") + std::to_string(n) + ": p" + std::to_string(n);
    EXPECT_EQ(text_of(global_log().entries.back().attachment), expected);
}

// Session start: session_timeout 0 gives 3600 seconds; a language that
// languages_web does not list becomes its first; an empty list keeps it.
TEST_F(request_dispatch_test, session_start) {
    setting(setting_session_timeout, "0");
    setting(setting_languages_web, "en de");
    http_session s;
    s.properties[str("lang")] = str("fr");
    start_session(*c, s, str("t1"));
    EXPECT_EQ(text_of(session_map()[str("t1")].properties[str("lang")]), "en");
    EXPECT_EQ(text_of(session_map()[str("t1")].properties[str("ipadr")]), "192.0.2.1");
    EXPECT_EQ(text_of(c->session_id), "t1");
    run_clock_s(http_thread_queue, 3599);
    EXPECT_EQ(session_map().count(str("t1")), 1u);
    run_clock_s(http_thread_queue, 1);
    EXPECT_EQ(session_map().count(str("t1")), 0u);
    setting(setting_languages_web, "");
    start_session(*c, s, str("t2"));
    EXPECT_EQ(text_of(session_map()[str("t2")].properties[str("lang")]), "fr");
}

// A new session is tied to the request's Origin, else to the server's own
// origin; its cookie is never the pages' scripts' (HttpOnly), goes with no
// other site's request but a followed link (Lax) and asks for TLS on a TLS
// connection; an empty id clears it.
TEST_F(request_dispatch_test, session_origin_and_cookie) {
    c->request = str("GET / HTTP/1.1\r\nHost: pbx.example:8443\r\n");
    c->host = str("pbx.example");
    c->host_port = str("8443");
    c->origin = str();
    start_session(*c, http_session(), str("o1"));
    EXPECT_EQ(text_of(session_map()[str("o1")].origin), "http://pbx.example:8443");
    c->origin = str("https://app.example");
    start_session(*c, http_session(), str("o2"));
    EXPECT_EQ(text_of(session_map()[str("o2")].origin), "https://app.example");
    const struct {
        bool tls;
        const char* id;
        const char* cookie;
    } cases[] = {
        {false, "abc", "session=abc; Path=/; HttpOnly; SameSite=Lax"},
        {true, "abc", "session=abc; Path=/; HttpOnly; SameSite=Lax; Secure"},
        {false, "", "session=; Path=/; HttpOnly; Max-Age=0; SameSite=Lax"},
        {true, "", "session=; Path=/; HttpOnly; Max-Age=0; SameSite=Lax; Secure"},
    };
    for (const auto& k : cases) {
        c->cookies.clear();
        c->is_tls = k.tls;
        queue_session_cookie(*c, str(k.id));
        ASSERT_EQ(c->cookies.size(), 1u);
        EXPECT_EQ(text_of(c->cookies.front()), k.cookie);
    }
    c->is_tls = false;
    c->cookies.clear();
}

// Login names: with "@" unchanged, a global number of an account gives its
// address, five characters or fewer always get "@" and the host.
TEST_F(request_dispatch_test, login_user_address) {
    db_table& aliases = memory_table(table_id::user_alias);
    int row = aliases.new_row(false);
    aliases.set(row, str("name"), str("+12125551234"), db_write::none);
    aliases.set(row, str("user"), str(a41, 0), db_write::none);
    aliases.set(row, str("domain"), str(domain, 0), db_write::none);
    const std::pair<const char*, const char*> cases[] = {
        {"40@other.example", "40@other.example"}, {"40", "40@h.example"}, {"+1212", "+1212@h.example"},
        {"+12125551234", "41@pbx.example"}, {"5559999999", "5559999999@h.example"}, {"", ""},
    };
    for (auto [name, address] : cases)
        EXPECT_EQ(text_of(login_user_address(str(name), str("h.example"))), address) << name;
}

// The administrator login by parameters: a new session with its cookie;
// an "admins" row with an empty password never logs in.
TEST_F(request_dispatch_test, administrator_login_by_parameters) {
    db_table& admins = memory_table(table_id::admins);
    int boss = admins.new_row(false);
    admins.set(boss, str("name"), str("boss"), db_write::none);
    admins.set(boss, str("password"), str("bosspw"), db_write::none);
    int open = admins.new_row(false);
    admins.set(open, str("name"), str("open"), db_write::none);
    web_page("reg_status.htm", "<html>status</html>");
    std::string out = ask(get("/x.htm?page=reg_status.htm&username=boss&password=bosspw"));
    EXPECT_NE(out.find("Set-Cookie: session="), std::string::npos) << out;
    EXPECT_NE(out.find("<html>status</html>"), std::string::npos) << out;
    ASSERT_EQ(session_map().size(), 1u);
    const http_session& s = session_map().begin()->second;
    EXPECT_EQ(s.level, session_level_system_admin);
    EXPECT_EQ(s.admin_id, boss);
    EXPECT_EQ(text_of(s.properties.at(str("login_name"))), "[boss@pbx.example]");
    EXPECT_EQ(session_map().begin()->first.length(), 20);
    for (const char* query : {"page=a.htm&username=boss&password=wrong", "page=a.htm&username=open&password="}) {
        out = ask(get(std::string("/x.htm?") + query));
        EXPECT_EQ(out.find("Set-Cookie"), std::string::npos) << query;
    }
    EXPECT_EQ(session_map().size(), 1u);
}

// The login form: the built-in administrator needs a non-empty pw_pass;
// with it the session becomes the super administrator's and is sent to a
// start page of its own site only.
TEST_F(request_dispatch_test, login_form_of_the_administrator) {
    setting(setting_pw_user, "admin");
    auto post = [&](const std::string& form) {
        session_map()[str("w1")] = http_session();
        std::string body = form;
        return ask("POST /reg_index.htm HTTP/1.1\r\nHost: pbx.example\r\nCookie: session=w1\r\nContent-Type: "
                   "application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    post("login_account=admin&login_password=");
    EXPECT_EQ(session_map()[str("w1")].level, session_level_none);
    setting(setting_pw_pass, text_of(md5_hex(str("adminpw"))).c_str());
    post("login_account=admin&login_password=adminpw&login=1&reg_link=https%3A%2F%2Fevil.example%2F");
    EXPECT_EQ(session_map()[str("w1")].level, session_level_super_admin);
    run_clock_s(http_thread_queue, 1);  // the redirect goes out a second late
    EXPECT_NE(sent().find("Location: reg_index.htm\r\n"), std::string::npos) << sent();
}

// While no form processing is installed, a logged-in page fetched with
// parameters is served with them (its loops read them); a form post is
// not taken.
TEST_F(request_dispatch_test, a_page_with_parameters_is_served_without_the_form_processing) {
    request_routes_to_install().post_file = nullptr;
    login_session("s1", "");
    web_page("usr_index.htm", "<html>page</html>");
    const std::string cookie = "Host: pbx.example\r\nCookie: session=s1\r\n";
    std::string answer = ask(get("/usr_index.htm?match=527", cookie));
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 Ok") << answer;
    EXPECT_NE(answer.find("<html>page</html>"), std::string::npos) << answer;
    EXPECT_EQ(text_of(c->params[str("match")]), "527");
    answer = ask("POST /usr_index.htm HTTP/1.1\r\n" + cookie +
                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\nmatch=527");
    EXPECT_EQ(answer.substr(0, 22), "HTTP/1.1 404 Not Found") << answer;
}

// A multipart form is read with the "boundary" parameter of its
// Content-Type, in any case, quoted or not.
TEST_F(request_dispatch_test, a_multipart_form_is_read_with_the_boundary_of_its_content_type) {
    login_session("s1", "");
    web_page("usr_index.htm", "<html>page</html>");
    const std::string body = "--xyz\r\nContent-Disposition: form-data; name=\"match\"\r\n\r\n527\r\n--xyz--\r\n";
    for (const char* type : {"multipart/form-data; boundary=xyz", "Multipart/Form-Data; charset=utf-8; BOUNDARY=\"xyz\""}) {
        const std::string answer = ask("POST /usr_index.htm HTTP/1.1\r\nHost: pbx.example\r\nCookie: session=s1\r\n"
                                       "Content-Type: " +
                                       std::string(type) + "\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\n\r\n" + body);
        EXPECT_NE(answer.find("<html>page</html>"), std::string::npos) << type << "\n" << answer;
        EXPECT_EQ(text_of(c->params[str("match")]), "527") << type;
    }
}
